#pragma once
// One-time codes that let a second device sign in as an existing account. They are typed by a
// person, so they avoid look-alike characters and ignore case and separators.
#include <string>
#include <string_view>

namespace server {

class LinkCode {
public:
    // 12 characters of 32 symbols (60 bits) in groups of four: "K7QM-2XHD-9RWA".
    static std::string New();
    // The form that is hashed and stored: upper case, without dashes and spaces.
    static std::string Normalize(std::string_view typed);
};

}  // namespace server
