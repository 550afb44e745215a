#include "app/gnu_options.h"

std::optional<int> AnswerGnuOption(const std::vector<std::string>&) { return std::nullopt; }
