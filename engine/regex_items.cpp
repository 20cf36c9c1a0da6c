#include "engine/regex_items.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>

#include "engine/failure.h"

namespace zimbrel {

namespace {

// PCRE2 (the engine QRegularExpression wraps, with the options it uses: UTF-16 and UTF,
// the build's default newline) is called directly for one thing Qt does not give: a
// callout, the only way into a match that is under way. One match of ".*.*=.*" over a
// line of 200,000 characters is 50 s of backtracking in a single call, and a stop must
// not wait for it.

struct CodeFree {
    void operator()(pcre2_code_16* code) const { pcre2_code_free_16(code); }
};
struct MatchDataFree {
    void operator()(pcre2_match_data_16* data) const { pcre2_match_data_free_16(data); }
};
struct MatchContextFree {
    void operator()(pcre2_match_context_16* context) const { pcre2_match_context_free_16(context); }
};
struct JitStackFree {
    void operator()(pcre2_jit_stack_16* stack) const { pcre2_jit_stack_free_16(stack); }
};
using Code = std::unique_ptr<pcre2_code_16, CodeFree>;
using MatchData = std::unique_ptr<pcre2_match_data_16, MatchDataFree>;
using MatchContext = std::unique_ptr<pcre2_match_context_16, MatchContextFree>;
using JitStack = std::unique_ptr<pcre2_jit_stack_16, JitStackFree>;

QString error_text(int error) {
    PCRE2_UCHAR16 buffer[256];
    const int length = pcre2_get_error_message_16(error, buffer, sizeof buffer / sizeof buffer[0]);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), std::max(length, 0));
}

Code compile(const QString& pattern, std::uint32_t options) {
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    Code code(pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.utf16()), PCRE2_SIZE(pattern.size()),
                               PCRE2_UTF | options, &error, &error_offset, nullptr));
    if (!code) {
        throw Failure(QStringLiteral("Invalid regular expression: %1 at position %2")
                          .arg(error_text(error))
                          .arg(qsizetype(error_offset)));
    }
    // Without a JIT (a platform PCRE2 has none for) the interpreter gives the same matches.
    pcre2_jit_compile_16(code.get(), PCRE2_JIT_COMPLETE);
    return code;
}

QString too_much_backtracking() {
    return QStringLiteral("Regular expression needs too much backtracking on this page; make the pattern more specific");
}

// A search runs as compiled, fast, under a budget of backtracking that grows fourfold
// while the attempts stay short: a pattern that backtracks without end reaches the
// engine's own limit (PCRE2's default, which QRegularExpression keeps) in milliseconds
// and fails there as before. A search whose attempts are slow (each step back scans a long stretch
// of text, as ".*.*=" over a long line does) runs again from the same place with a
// callout before every item of the pattern, which reads the stop flag. Every attempt
// finds the same match; the callouts change how often the engine looks up, not what it
// finds.
//
// The budget is in the JIT's own unit, a step back into a repeat or a group. Between two
// such steps it may scan to the end of the subject, so the first attempt's budget
// shrinks as the subject grows; later ones are timed.
class Matcher {
public:
    enum class Outcome { Match, NoMatch, Stopped };

    // The guarded context's callout holds this matcher's address.
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    Matcher(const QString& pattern, const ItemBounds& bounds)
        : pattern_(pattern),
          fast_(compile(pattern, 0)),
          data_(pcre2_match_data_create_from_pattern_16(fast_.get(), nullptr)),
          fast_context_(pcre2_match_context_create_16(nullptr)),
          guarded_context_(pcre2_match_context_create_16(nullptr)),
          // QRegularExpression's stack: deep enough for the same patterns.
          stack_(pcre2_jit_stack_create_16(32 * 1024, 512 * 1024, nullptr)),
          bounds_(bounds) {
        if (!data_ || !fast_context_ || !guarded_context_ || !stack_) throw std::bad_alloc();
        pcre2_jit_stack_assign_16(fast_context_.get(), nullptr, stack_.get());
        pcre2_jit_stack_assign_16(guarded_context_.get(), nullptr, stack_.get());
        pcre2_set_callout_16(guarded_context_.get(), &Matcher::on_callout, this);
        pcre2_set_match_limit_16(guarded_context_.get(), kGuardedLimit);
        std::uint32_t groups = 0;
        pcre2_pattern_info_16(fast_.get(), PCRE2_INFO_CAPTURECOUNT, &groups);
        groups_ = int(groups);
    }

    int groups() const { return groups_; }

    // The first match at or after offset. The text must be well-formed UTF-16.
    Outcome find(const QString& text, qsizetype offset) {
        const auto subject = reinterpret_cast<PCRE2_SPTR16>(text.utf16());
        const auto length = PCRE2_SIZE(text.size());
        const auto start = PCRE2_SIZE(offset);
        const PCRE2_SIZE remaining = std::max<PCRE2_SIZE>(length - start, 1);
        auto limit = std::uint32_t(std::clamp<PCRE2_SIZE>(kFirstAttemptWork / remaining, 1, kFirstAttemptLimit));
        pcre2_set_match_limit_16(fast_context_.get(), limit);
        int rc = pcre2_match_16(fast_.get(), subject, length, start, PCRE2_NO_UTF_CHECK, data_.get(),
                                fast_context_.get());
        // Nearly every search ends in the first attempt, so the clock is read only after
        // it; the second, with four times its budget, scans at most four times as much.
        std::chrono::duration<double> took{0};
        while (rc == PCRE2_ERROR_MATCHLIMIT) {
            if (limit >= kEngineLimit) throw Failure(too_much_backtracking());
            if (bounds_.stopped()) return Outcome::Stopped;
            const auto next = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(limit) * 4, kEngineLimit));
            // The next attempt takes about next / limit times as long as the last one.
            if (took.count() > 0 && took * (double(next) / limit) > kLongestAttempt)
                return guarded(subject, length, start);
            limit = next;
            pcre2_set_match_limit_16(fast_context_.get(), limit);
            const auto began = std::chrono::steady_clock::now();
            rc = pcre2_match_16(fast_.get(), subject, length, start, PCRE2_NO_UTF_CHECK, data_.get(),
                                fast_context_.get());
            took = std::chrono::steady_clock::now() - began;
        }
        return outcome(rc);
    }

    // A group that took no part gives -1 for both.
    qsizetype start(int group) const { return position(2 * group); }
    qsizetype end(int group) const { return position(2 * group + 1); }

private:
    // The first attempt: at most this many units, and about this many characters scanned.
    static constexpr PCRE2_SIZE kFirstAttemptLimit = 1000;
    static constexpr PCRE2_SIZE kFirstAttemptWork = PCRE2_SIZE(1) << 26;
    static constexpr std::uint32_t kEngineLimit = 10'000'000;
    // No fast attempt is started that would take longer than this: the stop is not read
    // during one.
    static constexpr std::chrono::milliseconds kLongestAttempt{100};
    // Guarded attempts count every item they try at one start position; this is seconds
    // of backtracking, long after a pattern has shown that it cannot finish on this text.
    static constexpr std::uint32_t kGuardedLimit = 1'000'000'000;
    // The stop is read at one callout in this many: a callout costs a few nanoseconds.
    static constexpr std::uint64_t kCalloutsPerCheck = 1024;

    Outcome guarded(PCRE2_SPTR16 subject, PCRE2_SIZE length, PCRE2_SIZE start) {
        // Compiled at the first search that needs it: most jobs never do.
        if (!guarded_) guarded_ = compile(pattern_, PCRE2_AUTO_CALLOUT);
        callouts_ = 0;
        stopped_ = false;
        const int rc = pcre2_match_16(guarded_.get(), subject, length, start, PCRE2_NO_UTF_CHECK, data_.get(),
                                      guarded_context_.get());
        if (rc == PCRE2_ERROR_CALLOUT && stopped_) return Outcome::Stopped;
        return outcome(rc);
    }

    static Outcome outcome(int rc) {
        if (rc == PCRE2_ERROR_NOMATCH) return Outcome::NoMatch;
        // The match, depth or stack limit: taking it for "no more matches" would hide it.
        if (rc < 0) throw Failure(too_much_backtracking());
        return Outcome::Match;
    }

    static int on_callout(pcre2_callout_block_16*, void* self) {
        auto* matcher = static_cast<Matcher*>(self);
        if (++matcher->callouts_ % kCalloutsPerCheck == 0 && matcher->bounds_.stopped()) {
            matcher->stopped_ = true;
            return PCRE2_ERROR_CALLOUT;
        }
        return 0;
    }

    qsizetype position(int index) const {
        const PCRE2_SIZE at = pcre2_get_ovector_pointer_16(data_.get())[index];
        return at == PCRE2_UNSET ? -1 : qsizetype(at);
    }

    QString pattern_;
    Code fast_;
    Code guarded_;
    MatchData data_;
    MatchContext fast_context_;
    MatchContext guarded_context_;
    JitStack stack_;
    const ItemBounds& bounds_;
    int groups_ = 0;
    std::uint64_t callouts_ = 0;
    bool stopped_ = false;
};

QString captured(const QString& text, const Matcher& matcher, int group) {
    const qsizetype start = matcher.start(group);
    // A group that took no part captures a null text, which reads as empty.
    if (start < 0) return {};
    return text.mid(start, matcher.end(group) - start);
}

ItemValue match_content(const QString& text, const Matcher& matcher) {
    const int groups = matcher.groups();
    if (groups == 0) return captured(text, matcher, 0);
    if (groups == 1) return captured(text, matcher, 1);
    QStringList all;
    all.reserve(groups);
    for (int g = 1; g <= groups; ++g) all.append(captured(text, matcher, g));
    return all;
}

// The position of the first UTF-16 unit that is half of a surrogate pair without the other
// half, or -1. PCRE2 searches only well-formed text.
qsizetype lone_surrogate_at(const QString& text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (unit.isSurrogate())
            return i;
    }
    return -1;
}

}  // namespace

// Every non-overlapping match from left to right. After an empty match the scan resumes
// one character further on, so a pattern such as a* cannot loop on one spot.
ResultList regex_items(const QString& pattern, const QString& text, const QString& url, const ItemBounds& bounds) {
    Matcher matcher(pattern, bounds);
    if (const qsizetype at = lone_surrogate_at(text); at >= 0) {
        throw Failure(QStringLiteral("The page's text is not valid Unicode: a lone surrogate (U+%1) at character %2")
                          .arg(QString::number(text.at(at).unicode(), 16).toUpper())
                          .arg(at + 1));
    }
    ResultList items;
    qsizetype offset = 0;
    while (offset <= text.size() && !bounds.stopped()) {
        if (matcher.find(text, offset) != Matcher::Outcome::Match) break;
        ResultItem item;
        item.add(QStringLiteral("content"), match_content(text, matcher));
        item.add(QStringLiteral("url"), url);
        item.add(QStringLiteral("timestamp"), timestamp_now());
        bounds.charge(item);
        items.append(std::move(item));

        const qsizetype start = matcher.start(0);
        const qsizetype end = matcher.end(0);
        if (end > start) {
            offset = end;
        } else {
            offset = end + 1;
            if (end < text.size() && text.at(end).isHighSurrogate()) ++offset;
        }
    }
    return items;
}

}  // namespace zimbrel
