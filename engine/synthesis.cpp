/*
 * Turns the engine's depth line into one output row, using a table of repeat distances for the 256
 * grey levels that stays in the engine from row to row.
 */
#include "engine/synthesis.h"

#include "core/line_synthesis.h"

namespace engine {

namespace {

void BuildSeparationTable(Engine& e, std::int16_t pw) {
  for (int v = 0; v < 256; ++v) e.SeparationTable[static_cast<std::size_t>(v)] = Separation(pw, v);
  // The ranges are derived from the filled table, so this must follow the loop.
  core::BuildSeparationRanges(e.SeparationTable.data(), e.SeparationLowLevel.data(),
                              e.SeparationLevelSpan.data());
  e.SeparationWidth = pw;
}

}  // namespace

std::int16_t Separation(int pw, int v) {
  return static_cast<std::int16_t>(core::Separation(pw, v, DepthFactor));
}

void SynthesizeRow(Engine& e) {
  const std::int16_t pw = e.PatternInfo.Width;
  // The table is keyed by the pattern width alone; rows of equal width reuse it.
  if (e.SeparationWidth != pw) BuildSeparationTable(e, pw);
  const core::LineTables<std::int16_t> t{e.SeparationTable.data(), e.SeparationLowLevel.data(),
                                         e.SeparationLevelSpan.data()};
  core::SynthesizeLine(t, e.DepthInfo.Width, pw, e.DepthLine.data(), e.OutputLine.data(),
                       e.SourceColumnLine.data());
}

}  // namespace engine
