#pragma once
// The frames of a start-up in which the live save may still be replaced as a whole: after the save
// controller loaded the file and before the first module whose controllers read save objects. A
// cloud copy applied, an ownership reset or a quarantine outside it would pull the file out from
// under controllers that already hold its objects, so each of them asks first.
namespace game {

class SdkStartupWindow {
public:
    // Opened by the start-up module when it begins, closed when it hands over to the next module
    // (or when a rebuild from the boot entry is scheduled). Main thread only.
    static void Open() { open_ = true; }
    static void Close() { open_ = false; }
    static bool IsOpen() { return open_; }
    static void ResetForTests() { open_ = false; }

private:
    static inline bool open_ = false;
};

}  // namespace game
