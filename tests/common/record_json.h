#pragma once
// A video record as the main application's JSON reader sees it.
#include <json/json.h>

#include <string>

// True for one line holding a JSON object of exactly the record's members
// with their types (the five, and "Scheme":"https" for a video seen over
// TLS); `record` then holds it.
bool ParseRecord(const std::string& text, Json::Value& record);
