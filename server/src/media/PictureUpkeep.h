#pragma once

class Database;
class MediaStore;

// What the server does with stored pictures at start, before it takes requests.
namespace pictures {

// Moves pictures that user records still hold inline (data URLs, as older servers kept them)
// into the store and rewrites the records to their address. A picture that fails the upload
// checks is cleared: it would otherwise be served from this origin. Returns how many moved.
int moveInlinePictures(Database &db, MediaStore &store);

// Removes the stored pictures no user record refers to any more; returns how many.
int removeUnused(Database &db, MediaStore &store);

} // namespace pictures
