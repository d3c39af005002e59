// How one name becomes a sort key of the natural order: the quick key of a name of printable
// ASCII, and Japanese collation (ICU) for the others. For naturalorder.cpp alone.
#pragma once

#include <string>
#include <string_view>

struct UCollator;

namespace ruv {

// Whether `name` is printable ASCII alone, which the quick key covers.
bool isPlainName(std::string_view name);

// Appends the quick sort key of a plain name to `key`.
void appendPlainKey(std::string_view name, std::string &key);

// Between plain names whose keys are equal: lower case first, letter by letter as the
// collation's third level does, then the bytes.
bool plainTieBreak(std::string_view a, std::string_view b);

// Kana and ideographs come after every printable ASCII character in the collation's first
// level, so a name that starts with one sorts after every plain name. The sound marks and
// iteration marks are left out: they take their weight from the character before them.
bool sortsAfterPlainNames(char32_t first);

// Japanese collation. Keys hold the first level alone (letters, numbers by value), which is
// quicker to make and to compare; the few names that tie there are compared in full. A
// collator must not be shared between threads: threadCollator() gives each thread its own.
class Collator
{
public:
    Collator();
    ~Collator();
    Collator(const Collator &) = delete;
    Collator &operator=(const Collator &) = delete;

    // Appends the first-level key of `name` to `key`.
    void appendKey(std::string_view name, std::string &key);
    // Whether `a` sorts before `b` at the first level, or after; 0 on a tie there.
    int comparePrimary(std::string_view a, std::string_view b);
    // Between names whose keys are equal: case, kana and width as the collation has them, then
    // the bytes.
    bool tieBreak(std::string_view a, std::string_view b);

private:
    UCollator *m_collator;
    UCollator *m_full;
    std::u16string m_text;
};

// The calling thread's collator.
Collator &threadCollator();

} // namespace ruv
