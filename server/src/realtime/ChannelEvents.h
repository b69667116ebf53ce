#pragma once

class Database;
class RealtimeHub;

// The client frames that concern channels: subscriptions (checked against view rights) and
// typing notices (relayed to the other people who may view the channel).
void installChannelEvents(RealtimeHub &hub, Database &db);
