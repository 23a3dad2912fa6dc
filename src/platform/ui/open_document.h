// Asks the desktop to open a folder or file with its default application.
#pragma once

#include <functional>
#include <string>

namespace pixharbor {

// Called once the desktop has taken the path or could not: with the empty
// text when the application started, otherwise with why not, in GIO's own
// words as `gio open` reports them ("Failed to find default application for
// content type ‘inode/directory’").
using OpenDocumentDone = std::function<void(const std::string& failure)>;

// Hands the path, exactly as given, to the desktop's default handler through
// GIO and returns without waiting; `done`, if any, is called later from the
// main loop of the calling thread.  No shell is involved.
void OpenDocument(const std::string& path, OpenDocumentDone done = {});

// Replaces the desktop hand-over, for tests; an empty function restores it.
// A replacement counts as an application that started.
void SetOpenDocumentHandler(std::function<void(const std::string&)> handler);

}  // namespace pixharbor
