// charset.h - text helpers: conversion between UTF-8 (control channel, file
// system) and the host's 8-bit code page, and trimming.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace vbox {

// Converts text between two iconv encodings; nothing when the encoding is
// unknown or the text has a character the target cannot hold.
std::optional<std::string> Convert(std::string_view text, const std::string &from, const std::string &to);

// The text without leading and trailing blanks, tabs and line ends.
std::string_view Trim(std::string_view text);

} // namespace vbox
