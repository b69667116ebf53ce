#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

class ApiClient;
class ChatStore;

// The outcome of one reaction toggle: "added", "removed", or empty when the same toggle was
// already running; `error` holds the failure's text.
struct ReactionToggleResult
{
    QString outcome;
    bool failed = false;
    QString error;
};

// Adds the user's reaction with `emoji` to the message, or removes it when the chat store shows
// it there already, and applies the server's answer to the store. One toggle per (message,
// emoji, user) runs at a time in the whole program; a second one yields nothing.
QCoro::Task<ReactionToggleResult> toggleReaction(ApiClient &api, ChatStore &chat,
                                                 const QString &messageId, const QString &emoji,
                                                 const QString &userId);
