// Asks the desktop to open a folder or file with its default application.
#pragma once

#include <functional>
#include <string>

namespace pixharbor {

// Hands the path, exactly as given, to the desktop's default handler through
// GIO and returns without waiting.  A path that names nothing, or a desktop
// without a handler, is silently ignored.  No shell is involved.
void OpenDocument(const std::string& path);

// Replaces the desktop hand-over, for tests; an empty function restores it.
void SetOpenDocumentHandler(std::function<void(const std::string&)> handler);

}  // namespace pixharbor
