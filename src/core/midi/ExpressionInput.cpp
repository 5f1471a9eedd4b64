#include "ExpressionInput.h"
#include "../Instrument.h"

namespace quill
{

std::optional<int> expressionValueFrom (const std::uint8_t*, std::size_t) noexcept { return std::nullopt; }
void Instrument::onExpressionPedalValue (int) {}

} // namespace quill
