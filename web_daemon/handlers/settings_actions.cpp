/*
 * Reads query text as numbers, builds the library's last error as text, and builds unit ids for
 * the settings and scheduling handlers. decimal and decimalInt clamp rather than overflow.
 * makeUnitId sends every unit number outside 0 to 31 to the id builder as 32.
 */
#include "handlers/settings_actions.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "settings.h"

namespace settings_actions {

long long decimal(const char* text) {
  if (text == nullptr) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  long long value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    const int digit = *text - '0';
    // Stops before value*10+digit would pass LLONG_MAX. The result is then LLONG_MAX, or
    // -LLONG_MAX with a minus sign.
    if (value > (LLONG_MAX - digit) / 10) {
      value = LLONG_MAX;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}

int32_t decimalInt(const char* text) {
  const long long value = decimal(text);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

std::string lastErrorText(const Settings& settings) {
  ApiError error{};
  const std::string directory = settings.getMsgPath();
  kv_get_last_error_localized(&error, settings.catalogueLanguage(), directory.c_str());
  // strnlen keeps the copy inside the text field even when it holds no NUL.
  return std::string(error.text, strnlen(error.text, sizeof error.text));
}

int makeUnitId(uint8_t controller, long long unit, ObjectId& id) {
  // 32 stands for every number the builder must refuse; truncating a larger
  // number to 8 bits would name another unit (or 255, "no unit").
  const auto number = static_cast<uint8_t>(unit >= 0 && unit < 32 ? unit : 32);
  return kv_make_unit_id(controller, 0xFF, number, 0xFF, 0xFF, &id) == 0 ? 0 : -1;
}

}  // namespace settings_actions
