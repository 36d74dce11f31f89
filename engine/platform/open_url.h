#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// Opens a link in the system browser. Only http:// and https:// links with a host are opened;
// anything else is refused with a warning in the platform log. The link goes to the desktop's
// opener ("xdg-open") as its one argument, started directly, never through a shell, and is not
// waited for: a background reaper collects the opener when it ends so none is left behind.
// Headless runs only record the link. Returns whether the link was accepted and handed on.
// Main thread.
bool OpenURL(const std::string& url);
// Whether OpenURL would accept the link (scheme, host, no spaces or control characters).
bool IsOpenableUrl(std::string_view url);
// Links accepted so far (tests and automation).
const std::vector<std::string>& OpenedUrls();
void SetOpenUrlHeadless(bool headless);

// Replaces the desktop opener, headless or not, so tests never start a browser: it gets each
// accepted link and returns whether it started. Null puts the real opener back.
using UrlLauncher = std::function<bool(const std::string& url)>;
void SetUrlLauncherForTests(UrlLauncher launcher);

}  // namespace engine
