#include "send_inputs.h"

#include <random>

namespace {

constexpr std::size_t TlsRecordSize = 16 * 1024;

std::string WithoutRequestStart(std::string bytes) {
  for (std::size_t at = bytes.find("GET "); at != std::string::npos; at = bytes.find("GET ", at)) bytes[at + 3] = '_';
  return bytes;
}

std::string Random(std::size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string TlsLike(std::size_t size, std::mt19937& random) {
  std::string bytes = Random(size, random);
  for (std::size_t at = 0; at < size; at += TlsRecordSize) bytes.replace(at, 5, "\x17\x03\x03\x3f\xfb", 5);
  return bytes.substr(0, size);
}

std::string Text(std::size_t size, std::mt19937& random) {
  static const char* const pieces[] = {
      "<div class=\"GEO GEM\">",
      "{\"GETTER\": \"EGG\", ",
      "\"GE\": [1, 2, 3], ",
      "<a href=\"/GET/GEE\">",
      "GIGGLE ",
      "GE GE ",
      "BIGGER EDGE ",
      "\"Get\": \"get\", ",
      "<p>GENERAL GEESE</p>\n",
      "G E T ",
      "GETS ",
      "  \"tag\": \"GEAR\" }\n",
      "<span>Go GETTY</span> ",
      "GETA\tGETB\r\nGETC ",
      "\"EGGE\": null, ",
      "<img alt=\"G\" src=\"e.png\"> ",
  };
  std::string text;
  while (text.size() < size) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
  text.resize(size);
  return text;
}

std::string Base64(std::size_t size, std::mt19937& random) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = alphabet[random() % 64];
  return bytes;
}

}  // namespace

const char* SendKindName(SendKind kind) {
  switch (kind) {
    case SendKind::Random:
      return "random";
    case SendKind::TlsLike:
      return "TLS-like";
    case SendKind::Text:
      return "text";
    case SendKind::Base64:
      return "base64";
  }
  return "?";
}

std::string SendBytes(SendKind kind, std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  switch (kind) {
    case SendKind::Random:
      return WithoutRequestStart(Random(size, random));
    case SendKind::TlsLike:
      return WithoutRequestStart(TlsLike(size, random));
    case SendKind::Text:
      return WithoutRequestStart(Text(size, random));
    case SendKind::Base64:
      return Base64(size, random);
  }
  return std::string();
}
