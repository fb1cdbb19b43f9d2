/*
 * Turns a number into its shortest decimal text and a count into its integer text, both read with
 * '.'; a text keeps the user's separator.
 */
#include "run/EnsemblePlan.h"

#include <utility>

#include "text/ShortestDecimal.h"

namespace velmora {

FieldInput::FieldInput(double number) : m_text(ShortestDecimal(number)) {}
FieldInput::FieldInput(std::int64_t count) : m_text(std::to_string(count)) {}
FieldInput::FieldInput(std::string text) : m_text(std::move(text)), m_isText(true) {}

FieldInput FieldInput::Default(Field field) {
  FieldInput input(std::string(DefaultFieldText(field)));
  // A default is flagged as a number, so Separator gives '.' under any locale.
  input.m_isText = false;
  return input;
}

}  // namespace velmora
