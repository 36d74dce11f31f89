#pragma once
#include <string>
#include <vector>

namespace engine {

// Opens a link in the system browser. Only http, https and file links are opened; the link is
// handed to the desktop's opener as one argument, never through a shell. Headless runs only
// record the request. Returns whether the link was accepted.
bool OpenURL(const std::string& url);
// Links accepted so far (tests and automation).
const std::vector<std::string>& OpenedUrls();
void SetOpenUrlHeadless(bool headless);

}  // namespace engine
