// How an error's message is shown: a period is appended unless the message is empty or
// already ends in a blank or in one of "!" to "." (codes 32 to 46).
#pragma once

#include <string>

namespace velmora {

std::string ErrorBoxText(const std::string& message);

}  // namespace velmora
