#pragma once

#include "db/DemoSeed.h"

#include <optional>

class Database;

// A large community written straight into an empty database, for benchmarks: members with
// varied profiles, channels spread over categories and a conversation in the first text
// channel. Only the administrator can sign in; every other member shares the hash of a
// password no one knows, which keeps seeding quick (one Argon2id hash, not one per person).
namespace benchseed {

struct Size
{
    int people = 300;
    int channels = 60;
    int categories = 8;
    int messages = 50;
};

// The administrator's account, or nothing when the database already has accounts.
std::optional<demo::Account> seed(Database &db, const Size &size);

} // namespace benchseed
