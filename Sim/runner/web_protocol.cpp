#include "web_protocol.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>

namespace runner::web {

namespace {

using nlohmann::json;

// The longest text a set command's value may have: more than any number needs.
constexpr size_t kMaxValueText = 64;

// The message's one object, or why not: anything that is not UTF-8 JSON, a field twice, a field
// that holds an object or an array.
std::variant<json, std::string> parse_object(std::string_view text) {
  if (text.size() > kMaxClientMessage) {
    return "a message of " + std::to_string(text.size()) + " bytes (at most " +
           std::to_string(kMaxClientMessage) + ")";
  }
  std::string problem;
  std::set<std::string> keys;
  const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
    if (depth == 1 && event == json::parse_event_t::key &&
        !keys.insert(parsed.get<std::string>()).second && problem.empty()) {
      problem = "the field \"" + parsed.get<std::string>() + "\" twice";
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::string("no UTF-8 JSON");
  if (!problem.empty()) return problem;
  if (!value.is_object()) return std::string("not a JSON object");
  for (const auto& [name, field] : value.items()) {
    if (field.is_structured()) return "\"" + name + "\" holds an object or an array";
  }
  return value;
}

// The fields of a command: names with their checks.
struct FieldCheck {
  const char* name;
  std::function<std::string(const json&)> check;  // "" or why not
};

std::string check_fields(const json& object, const std::vector<FieldCheck>& fields) {
  for (const FieldCheck& f : fields) {
    const auto it = object.find(f.name);
    if (it == object.end()) return std::string("no field \"") + f.name + "\"";
    const std::string why = f.check(*it);
    if (!why.empty()) return std::string("\"") + f.name + "\": " + why;
  }
  for (auto it = object.begin(); it != object.end(); ++it) {
    const std::string& name = it.key();
    if (name == "type") continue;
    const bool known = std::any_of(fields.begin(), fields.end(),
                                   [&](const FieldCheck& f) { return name == f.name; });
    if (!known) return "no field \"" + name + "\" in this message";
  }
  return {};
}

std::string one_of(const json& v, const std::vector<std::string>& words) {
  if (!v.is_string()) return "not a string";
  const std::string& s = v.get_ref<const std::string&>();
  if (std::find(words.begin(), words.end(), s) == words.end()) return "not one of the names";
  return {};
}

std::string boolean(const json& v) { return v.is_boolean() ? std::string() : "not a boolean"; }

}  // namespace

std::variant<Command, std::string> parse_command(std::string_view text,
                                                 const Vocabulary& vocabulary) {
  std::variant<json, std::string> parsed = parse_object(text);
  if (auto* why = std::get_if<std::string>(&parsed)) return *why;
  const json& object = std::get<json>(parsed);
  const auto type_it = object.find("type");
  if (type_it == object.end() || !type_it->is_string()) return std::string("no \"type\" string");
  const std::string& type = type_it->get_ref<const std::string&>();
  std::vector<std::string> gain_names;
  for (const GainSpec& g : vocabulary.gains) gain_names.push_back(g.name);

  std::string why;
  if (type == "key") {
    why = check_fields(object, {{"key", [&](const json& v) { return one_of(v, vocabulary.keys); }},
                                {"down", boolean}});
    if (why.empty())
      return KeyCommand{object["key"].get<std::string>(), object["down"].get<bool>()};
  } else if (type == "switch") {
    why = check_fields(object, {{"n",
                                 [&](const json& v) -> std::string {
                                   if (!v.is_number_integer()) return "not a whole number";
                                   const auto n = v.get<int64_t>();
                                   if (n < 1 || n > vocabulary.switches) return "no such switch";
                                   return {};
                                 }},
                                {"on", boolean}});
    if (why.empty()) {
      return SwitchCommand{static_cast<int>(object["n"].get<int64_t>()), object["on"].get<bool>()};
    }
  } else if (type == "set") {
    why = check_fields(object, {{"name", [&](const json& v) { return one_of(v, gain_names); }},
                                {"value", [](const json& v) -> std::string {
                                   if (!v.is_string()) return "not a string";
                                   const auto& s = v.get_ref<const std::string&>();
                                   if (s.empty() || s.size() > kMaxValueText) {
                                     return "empty or too long";
                                   }
                                   return {};
                                 }}});
    if (why.empty()) {
      return SetCommand{object["name"].get<std::string>(), object["value"].get<std::string>()};
    }
  } else if (type == "run") {
    // The run controls come with the paces: a source that offers none (a serial port) has no
    // run to steer.
    if (vocabulary.speeds.empty()) return std::string("this source has no run to steer");
    static const std::vector<std::string> actions{"pause", "resume", "step"};
    why = check_fields(object, {{"action", [](const json& v) { return one_of(v, actions); }}});
    if (why.empty()) {
      const std::string& a = object["action"].get_ref<const std::string&>();
      return RunCommand{a == "pause"    ? RunCommand::pause
                        : a == "resume" ? RunCommand::resume
                                        : RunCommand::step};
    }
  } else if (type == "speed") {
    why = check_fields(object,
                       {{"value", [&](const json& v) { return one_of(v, vocabulary.speeds); }}});
    if (why.empty()) return SpeedCommand{object["value"].get<std::string>()};
  } else {
    return "no command of type \"" + type + "\"";
  }
  return type + ": " + why;
}

std::string check_gain_value(const GainSpec& gain, double value, std::string_view text) {
  if (value >= gain.min && value <= gain.max) return {};
  char range[96];
  std::snprintf(range, sizeof range, "%g..%g", gain.min, gain.max);
  return gain.name + ": " + std::string(text) + " is out of the menu's range " + range;
}

// ---- Frames -------------------------------------------------------------------------------

bool FrameSplitter::could_be_frame() const {
  const size_t n = held_.size();
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(held_[i]); };
  const size_t trailer = 2 + record_size_;
  return byte(0) == 0x03 && (n < 2 || byte(1) == 0xFC) && (n <= trailer || byte(trailer) == 0xFC) &&
         (n <= trailer + 1 || byte(trailer + 1) == 0x03);
}

void FrameSplitter::feed(char c, const std::function<void(char)>& pass,
                         const std::function<void(const std::string&)>& frame) {
  held_.push_back(c);
  // Bytes that cannot start a frame go on; the rest may still become one.
  while (!held_.empty() && !could_be_frame()) {
    pass(held_.front());
    held_.erase(0, 1);
  }
  if (held_.size() == record_size_ + 4) {
    frame(held_.substr(2, record_size_));
    held_.clear();
  }
}

// ---- Outbox -------------------------------------------------------------------------------

Outbox::Kind message_kind(std::string_view type) {
  if (type == "state" || type == "panel" || type == "pins" || type == "world" || type == "gains") {
    return Outbox::Kind::newest;
  }
  if (type == "telemetry" || type == "truth") return Outbox::Kind::stream;
  return Outbox::Kind::keep;
}

void Outbox::push(Kind kind, std::string type, std::string text) {
  if (kind == Kind::newest) {
    for (Item& item : items_) {
      if (item.type == type) {
        item.text = std::move(text);
        return;
      }
    }
  }
  items_.push_back({kind, std::move(type), std::move(text)});
  while (items_.size() > kMaxQueued) {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [](const Item& i) { return i.kind == Kind::stream; });
    items_.erase(it != items_.end() ? it : items_.begin());
    ++dropped_;
  }
}

std::optional<std::string> Outbox::take() {
  if (items_.empty()) return std::nullopt;
  std::string text = std::move(items_.front().text);
  items_.pop_front();
  return text;
}

std::string base64(const uint8_t* bytes, size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  for (size_t i = 0; i < size; i += 3) {
    const uint32_t b0 = bytes[i];
    const uint32_t b1 = i + 1 < size ? bytes[i + 1] : 0;
    const uint32_t b2 = i + 2 < size ? bytes[i + 2] : 0;
    const uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    out += kDigits[(triple >> 18) & 63];
    out += kDigits[(triple >> 12) & 63];
    out += i + 1 < size ? kDigits[(triple >> 6) & 63] : '=';
    out += i + 2 < size ? kDigits[triple & 63] : '=';
  }
  return out;
}

}  // namespace runner::web
