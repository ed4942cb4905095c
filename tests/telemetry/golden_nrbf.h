// Test support for the telemetry files: the reference streams with what the .NET runtime reads
// from them, and a private persistent data folder per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "telemetry/event.h"
#include "telemetry/statistics_map_format.h"

namespace telemetry_test {

inline std::filesystem::path GoldenPath(const std::string& name) {
    return std::filesystem::path(TWINBLADE_GOLDEN_DIR) / "nrbf" / name;
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    EXPECT_TRUE(in) << file;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

inline std::vector<uint8_t> Golden(const std::string& name) {
    return ReadBytes(GoldenPath(name));
}

// `bytes` with the high bit of the first byte of `text` flipped: a bit flip inside a stored text,
// which leaves ill-formed UTF-8.
inline std::vector<uint8_t> FlipBitIn(std::vector<uint8_t> bytes, std::string_view text) {
    const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    EXPECT_NE(at, bytes.end()) << text;
    if (at != bytes.end()) *at ^= 0x80;
    return bytes;
}

inline std::vector<std::string> ExpectedLines(const std::string& name) {
    std::ifstream in(GoldenPath(name));
    EXPECT_TRUE(in) << name;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// An event from one expected line: a JSON object whose strings, booleans and integers are the
// three maps, each in the object's order.
inline Orn::GameEventProto::Event EventFromJson(const std::string& line) {
    const auto json = nlohmann::ordered_json::parse(line);
    std::string type, value;
    for (const auto& [k, v] : json.items()) {
        if (k == "event_type") type = v.get<std::string>();
        if (k == "value") value = v.get<std::string>();
    }
    Orn::GameEventProto::Event::Builder builder(type, value);
    for (const auto& [k, v] : json.items()) {
        if (k == "event_type" || k == "value") continue;
        if (v.is_string()) {
            builder.Put(k, v.get<std::string>());
        } else if (v.is_boolean()) {
            builder.Put(k, v.get<bool>());
        } else {
            builder.Put(k, v.get<int64_t>());
        }
    }
    return builder.Build();
}

// "events N" followed by N event lines.
inline std::vector<Orn::GameEventProto::Event> ExpectedEvents(const std::string& name) {
    const auto lines = ExpectedLines(name);
    EXPECT_FALSE(lines.empty());
    std::istringstream head(lines.at(0));
    std::string word;
    size_t count = 0;
    head >> word >> count;
    EXPECT_EQ(word, "events");
    EXPECT_EQ(lines.size(), count + 1) << name;
    std::vector<Orn::GameEventProto::Event> events;
    for (size_t i = 1; i < lines.size(); ++i) events.push_back(EventFromJson(lines[i]));
    return events;
}

// "map N" followed by lines of a JSON key, "int32" or "float", and the value.
inline Orn::GameEventProto::StatisticsMap ExpectedMap(const std::string& name) {
    const auto lines = ExpectedLines(name);
    std::istringstream head(lines.at(0));
    std::string word;
    size_t count = 0;
    head >> word >> count;
    EXPECT_EQ(word, "map");
    EXPECT_EQ(lines.size(), count + 1) << name;
    Orn::GameEventProto::StatisticsMap map;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t valueAt = line.rfind(' ');
        const size_t typeAt = line.rfind(' ', valueAt - 1);
        const std::string key = nlohmann::json::parse(line.substr(0, typeAt)).get<std::string>();
        const std::string type = line.substr(typeAt + 1, valueAt - typeAt - 1);
        const std::string value = line.substr(valueAt + 1);
        if (type == "int32") {
            map.emplace_back(key, static_cast<int32_t>(std::stol(value)));
        } else {
            EXPECT_EQ(type, "float") << line;
            map.emplace_back(key, std::stof(value));
        }
    }
    return map;
}

// "string <json text>".
inline std::string ExpectedString(const std::string& name) {
    const auto lines = ExpectedLines(name);
    EXPECT_EQ(lines.at(0).rfind("string ", 0), 0u);
    return nlohmann::json::parse(lines.at(0).substr(7)).get<std::string>();
}

// Points the persistent data folder at a fresh folder for the test, and back afterwards.
class DataFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        _folder = std::filesystem::path(TWINBLADE_BINARY_DIR) / "test-data" /
                  (std::string(info->test_suite_name()) + "." + info->name());
        std::filesystem::remove_all(_folder);
        std::filesystem::create_directories(_folder);
        platform::Files::SetPersistentDataPath(_folder);
    }
    void TearDown() override {
        platform::Files::SetPersistentDataPath({});
        std::filesystem::remove_all(_folder);
    }
    const std::filesystem::path& folder() const { return _folder; }
    static void WriteFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    }

  private:
    std::filesystem::path _folder;
};

}  // namespace telemetry_test
