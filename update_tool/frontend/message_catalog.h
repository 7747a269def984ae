// The update tool's table of numbered error texts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

// One numbered text of the catalogue.
class Message {
public:
  Message(int code, const std::string& text, const std::string& text2);
  virtual ~Message() = default;

  std::string getText() const { return text; }
  int getCode() const { return code; }

private:
  int32_t code;
  std::string text;
  std::string text2;
};

class MessageCatalog {
public:
  MessageCatalog();
  virtual ~MessageCatalog() = default;
  MessageCatalog(const MessageCatalog&) = delete;
  MessageCatalog& operator=(const MessageCatalog&) = delete;

  // "Error: (VAVUZARE:" + the code as "%.3d" + ") " + the text; a code the
  // catalogue does not hold gives "Error: (VAVUZARE:???)".
  std::string formatError(int code) const;
  // Every entry in ascending code order as "Error: (CLI:NNN) text".
  void printAll() const;

private:
  std::map<int32_t, std::unique_ptr<Message>> messages;
};

// The process-wide catalogue, created on first use and kept to the end.
MessageCatalog* messageCatalogInstance();
