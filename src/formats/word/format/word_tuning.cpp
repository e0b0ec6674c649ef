/*
 * Keeps one `WordTuning` per thread, which `ScopedWordTuning` replaces and then puts back, so
 * nested scopes unwind in order.
 */
#include "formats/word/format/word_tuning.h"

namespace quarnel::conversion::docx {
namespace {

WordTuning& current() {
    thread_local WordTuning tuning;
    return tuning;
}

}  // namespace

const WordTuning& thread_word_tuning() { return current(); }

ScopedWordTuning::ScopedWordTuning(const WordTuning& tuning) : previous_(current()) { current() = tuning; }

ScopedWordTuning::~ScopedWordTuning() { current() = previous_; }

}  // namespace quarnel::conversion::docx
