// The catalogue's built-in texts: one constant table per message type, each
// ended by an entry with id -1 and the empty text. The tables are constant
// data, shared by every catalogue object and usable during static
// initialisation.
#pragma once

#include <cstdint>

namespace kv {

struct MessageEntry {
  int32_t id;
  const char* text;
};

extern const MessageEntry kMessagesSource[];           // type 1
extern const MessageEntry kMessagesNessaController[];  // type 3
extern const MessageEntry kMessagesNessaEvent[];       // type 4
extern const MessageEntry kMessagesNessaDriver[];      // type 6
extern const MessageEntry kMessagesApi[];              // type 11
extern const MessageEntry kMessagesDaemon[];           // type 12
extern const MessageEntry kMessagesCommandLine[];      // type 13
extern const MessageEntry kMessagesTolvaController[];  // type 14
extern const MessageEntry kMessagesTolvaEvent[];       // type 15
extern const MessageEntry kMessagesTolvaDriver[];      // type 17
extern const MessageEntry kMessagesInterface[];        // type 19

}  // namespace kv
