// Scanner of the Pronto HEX code list.
//
// Each entry is a header line holding "Device Code: <d> Function: <f>" (the
// header may follow any text) and, on the next line, the code as 4-digit
// hexadecimal words. Every token lies within one line, so the scanner works a
// line at a time: between entries a line is searched for a header; after a
// header the rest of its line is the function field, and the next line the
// code. An entry whose function field or code line is malformed is skipped
// with a warning, and scanning resumes at the next header (which may stand in
// the malformed code line itself).
#include "ccf.h"
#include "list.h"
#include "panel.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

FILE* yyin = nullptr;

namespace {

enum start_condition { INITIAL, CODE_NUM, CODE_HEX };

// Run state (the scanner drives one conversion per process, but tests and the
// fuzzer run many, so yylex starts it afresh).
int i;  // entries completed so far, also the index of the entry being read
int j;  // column of the next button in the current panel
int k;  // row of the next button
char tmp[256];
t_panel* curr_panel;
t_panel* prev_panel;
t_button* curr_button;
unsigned char* ir_code;
uint16_t buff_size;
uint16_t code_size;

// Input, read in blocks and cut into lines.
constexpr size_t kReadBlock = 1 << 16;
static_assert(kReadBlock < kMaxLineLength);
unsigned char in_buf[kReadBlock];
size_t in_pos, in_len;
bool in_eof;
unsigned char* line_buf;
size_t line_cap;
unsigned long line_no;

struct input_line {
    const unsigned char* text;
    size_t len;   // without the LF
    bool has_lf;  // false only for a last line the input ends inside
};

bool fill_input() {
    if (in_eof) return false;
    in_pos = 0;
    in_len = std::fread(in_buf, 1, kReadBlock, yyin);
    if (in_len == 0) {
        if (std::ferror(yyin)) ccf_fail_errno(IRLOOM_CREATE, errno, "input in flex scanner failed\n");
        in_eof = true;
        return false;
    }
    return true;
}

void line_reserve(size_t need) {
    if (need <= line_cap) return;
    size_t cap = line_cap ? line_cap : 256;
    while (cap < need) cap *= 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(line_buf, cap));
    if (!grown) ccf_fail(IRLOOM_CREATE, "out of dynamic memory in yy_create_buffer()\n");
    line_buf = grown;
    line_cap = cap;
}

// A line passed over keeps its last kMaxLineLength bytes: the part where an
// entry header is still looked for, whatever the line's length. The CR of a
// CR LF end is no part of the line.
input_line last_part(const unsigned char* text, size_t len, bool has_lf) {
    const size_t cr = has_lf && len > 0 && text[len - 1] == '\r' ? 1 : 0;
    if (len - cr <= kMaxLineLength) return {text, len, has_lf};
    return {text + (len - cr - kMaxLineLength), kMaxLineLength + cr, has_lf};
}

// The next line; false at the end of the input. A code line longer than the
// bound ends the run rather than growing without limit; a line passed over
// (`keep_all` false) keeps only its last part, which is where an entry header
// may still stand.
bool read_line(input_line* line, bool keep_all) {
    size_t len = 0;
    for (;;) {
        if (in_pos == in_len && !fill_input()) break;
        const unsigned char* start = in_buf + in_pos;
        size_t avail = in_len - in_pos;
        auto* lf = static_cast<const unsigned char*>(std::memchr(start, '\n', avail));
        size_t take = lf ? size_t(lf - start) : avail;
        if (lf && len == 0) {
            // A line within the block is used where it lies (a block is far
            // shorter than the bound), valid until the next call.
            in_pos += take + 1;
            ++line_no;
            *line = {start, take, true};
            return true;
        }
        if (len + take > kMaxLineLength) {
            if (keep_all) ccf_fail(IRLOOM_CREATE, "Line %lu too long\n", line_no + 1);
            // Dropping the front only when twice the bound is held keeps the
            // moves to one per bound's worth of input. One byte more than the
            // bound stays, for a CR that may end the line.
            if (len + take > 2 * kMaxLineLength) {
                std::memmove(line_buf, line_buf + len - (kMaxLineLength + 1), kMaxLineLength + 1);
                len = kMaxLineLength + 1;
            }
        }
        line_reserve(len + take + 1);
        std::memcpy(line_buf + len, start, take);
        len += take;
        in_pos += take;
        if (lf) {
            ++in_pos;
            ++line_no;
            *line = last_part(line_buf, len, true);
            return true;
        }
    }
    if (len == 0) return false;
    ++line_no;
    *line = last_part(line_buf, len, false);
    return true;
}

// Value of every character as a hexadecimal digit: in v 0 for the others,
// in nibble 16, which no digit's value reaches.
struct hex_digits {
    unsigned char v[256];
    unsigned char nibble[256];
    constexpr hex_digits() : v(), nibble() {
        for (int c = 0; c < 256; ++c) nibble[c] = 16;
        for (int c = 0; c < 10; ++c) v['0' + c] = nibble['0' + c] = static_cast<unsigned char>(c);
        for (int c = 0; c < 6; ++c) v['a' + c] = v['A' + c] = nibble['a' + c] = nibble['A' + c] = static_cast<unsigned char>(10 + c);
    }
};
constexpr hex_digits kHex;

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

template <size_t N>
bool match_word(const unsigned char* s, size_t len, size_t* p, const char (&word)[N]) {
    constexpr size_t n = N - 1;
    if (len - *p < n) return false;
    for (size_t q = 0; q < n; ++q) {
        unsigned char c = s[*p + q];
        if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
        if (c != static_cast<unsigned char>(word[q])) return false;
    }
    *p += n;
    return true;
}

bool match_blank(const unsigned char* s, size_t len, size_t* p) {
    if (*p < len && is_blank(s[*p])) {
        ++*p;
        return true;
    }
    return false;
}

size_t skip_digits(const unsigned char* s, size_t len, size_t p) {
    while (p < len && is_digit(s[p])) ++p;
    return p;
}

// "DEVICE CODE: <n> FUNCTION: " at p, any case, single blanks; <n> is an
// optional minus, digits and an optional fraction. Returns the end, or 0.
size_t match_header(const unsigned char* s, size_t len, size_t p) {
    if (!match_word(s, len, &p, "DEVICE") || !match_blank(s, len, &p) || !match_word(s, len, &p, "CODE:") ||
        !match_blank(s, len, &p))
        return 0;
    if (p < len && s[p] == '-') ++p;
    size_t digits_end = skip_digits(s, len, p);
    if (digits_end == p) return 0;
    p = digits_end;
    if (p + 1 < len && s[p] == '.' && is_digit(s[p + 1])) p = skip_digits(s, len, p + 1);
    if (!match_blank(s, len, &p) || !match_word(s, len, &p, "FUNCTION:") || !match_blank(s, len, &p)) return 0;
    return p;
}

size_t find_header(const unsigned char* s, size_t len, size_t from) {
    for (size_t p = from; p < len; ++p) {
        if (s[p] != 'D' && s[p] != 'd') continue;
        if (size_t end = match_header(s, len, p)) return end;
    }
    return 0;
}

size_t strip_cr(const input_line& line) {
    return (line.has_lf && line.len > 0 && line.text[line.len - 1] == '\r') ? line.len - 1 : line.len;
}

void start_button(t_ccf* ccf, int function_number) {
    if (i >= kMaxEntries) ccf_fail(IRLOOM_CREATE, "Too many entries (more than %d)\n", kMaxEntries);
    if (i % 15 == 0) {
        j = 0;
        k = 0;
        std::snprintf(tmp, sizeof tmp, "%d-%d", i, i + 14);
        t_panel* panel = panel_new(tmp);
        if (ccf->panel_list) {
            prev_panel = static_cast<t_panel*>(ccf->panel_list->elem);
            panel->ptr = &prev_panel->ccfobj.nextPanel;
        } else {
            panel->ptr = &ccf->home.firstPanel;
        }
        try {
            ccf->panel_list = list_append(ccf->panel_list, panel);
        } catch (...) {
            panel_free(panel);
            throw;
        }
        curr_panel = panel;
    }
    ++curr_panel->ccfobj.count1;
    ++curr_panel->ccfobj.count2;
    *std::to_chars(tmp, tmp + sizeof tmp - 1, function_number).ptr = '\0';
    t_button* button = button_new(tmp);
    button_init(ccf, button, 75 * j + 10, 40 * k + 10, 65, 30);
    try {
        curr_panel->button_list = list_append(curr_panel->button_list, button);
    } catch (...) {
        button_free(button);
        throw;
    }
    curr_button = button;
}

void finish_entry(t_ccf* ccf) {
    actionlist_write(ccf, CCF_ACTION_IRCODE, &curr_button->ccfobj.actionList, ir_code, code_size, 0, 0);
    ++i;
    ++k;
    if (i % 5 == 0) {
        ++j;
        k = 0;
    }
}

// The function field names the button by the number that ends it (the IR
// window writes the device code and the value, so a negative value reads
// "76-5": button 5); what stands before that number is passed through to
// standard output. A field that does not end in a digit is malformed; a
// number beyond int does not fit.
enum class field_result { ok, malformed, too_large };

field_result parse_function_field(const unsigned char* s, size_t len, int* number, size_t* prefix) {
    size_t start = len;
    while (start > 0 && is_digit(s[start - 1])) --start;
    if (start == len) return field_result::malformed;
    *prefix = start;
    while (start < len - 1 && s[start] == '0') ++start;  // leading zeros drop out
    if (len - start > 10) return field_result::too_large;
    long long value = 0;
    for (size_t q = start; q < len; ++q) value = value * 10 + (s[q] - '0');
    if (value > INT_MAX) return field_result::too_large;
    *number = int(value);
    return field_result::ok;
}

// Makes room in ir_code for `bytes` in all, doubling as add_val_to_ir_code
// does; the word bound keeps it within 16 bits.
void reserve_ir_code(size_t bytes) {
    if (bytes <= buff_size) return;
    size_t grown = buff_size ? buff_size : 2;
    while (grown < bytes) grown *= 2;
    if (grown > UINT16_MAX) grown = UINT16_MAX;
    auto* bigger = static_cast<unsigned char*>(ccf_alloc(grown));
    if (code_size) std::memcpy(bigger, ir_code, code_size);
    std::free(ir_code);
    ir_code = bigger;
    buff_size = uint16_t(grown);
}

// Reads the code words of a line into ir_code; false when the line holds
// anything but 4-digit words and blanks.
bool parse_code_line(const unsigned char* s, size_t len, unsigned long at_line) {
    code_size = 0;
    // Room for all the words a line of this length holds, up to the bound.
    reserve_ir_code(std::min(len / 2, size_t(2 * kMaxCodeWords)));
    unsigned char* const out = ir_code;
    size_t bytes = 0;
    size_t words = 0;
    size_t p = 0;
    while (p < len) {
        // The usual form first: one blank, then a word that the next blank or
        // the line's end closes.
        if (s[p] == ' ' && p + 5 <= len && (p + 5 == len || s[p + 5] == ' ')) {
            const unsigned a = kHex.nibble[s[p + 1]], b = kHex.nibble[s[p + 2]], c = kHex.nibble[s[p + 3]],
                           d = kHex.nibble[s[p + 4]];
            if ((a | b | c | d) <= 15) {
                if (words++ >= size_t(kMaxCodeWords))
                    ccf_fail(IRLOOM_CREATE, "Code line too long in line %lu (more than %d words)\n", at_line, kMaxCodeWords);
                out[bytes] = static_cast<unsigned char>(a << 4 | b);
                out[bytes + 1] = static_cast<unsigned char>(c << 4 | d);
                bytes += 2;
                p += 5;
                continue;
            }
        }
        if (is_blank(s[p])) {
            ++p;
            continue;
        }
        // Words follow one another without a blank too: eight digits are two.
        // The run of whole words must end at a blank or the line's end; a
        // digit left over or any other character makes the line malformed.
        const size_t start = p;
        for (; p + 4 <= len; p += 4) {
            const unsigned a = kHex.nibble[s[p]], b = kHex.nibble[s[p + 1]], c = kHex.nibble[s[p + 2]],
                           d = kHex.nibble[s[p + 3]];
            if ((a | b | c | d) > 15) break;
            if (words++ < size_t(kMaxCodeWords)) {
                out[bytes] = static_cast<unsigned char>(a << 4 | b);
                out[bytes + 1] = static_cast<unsigned char>(c << 4 | d);
                bytes += 2;
            }
        }
        if (p == start || (p < len && !is_blank(s[p]))) return false;
        if (words > size_t(kMaxCodeWords))
            ccf_fail(IRLOOM_CREATE, "Code line too long in line %lu (more than %d words)\n", at_line, kMaxCodeWords);
    }
    code_size = uint16_t(bytes);
    return true;
}

// Characters of a function field that are no part of the button's name go
// to standard output, unless the CCF file itself goes there.
void pass_through(const t_ccf* ccf, const unsigned char* text, size_t n) {
    if (!ccf->quiet_out && n > 0) std::fwrite(text, 1, n, irloom_out);
}

void warn(t_ccf* ccf, unsigned long at_line, const char* what) {
    ccf_warn(ccf, "Warning: line %lu: %s, entry skipped\n", at_line, what);
}

}  // namespace

unsigned char char2hex(const char* str) {
    return static_cast<unsigned char>(kHex.v[static_cast<unsigned char>(str[0])] << 4 |
                                      kHex.v[static_cast<unsigned char>(str[1])]);
}

unsigned char* add_val_to_ir_code(unsigned char* buff, uint16_t* buff_size, uint16_t* code_size, const char* val) {
    // The word bound holds for every caller: beyond it the 16-bit counts
    // would wrap and the buffer could not grow.
    if (*code_size + 2 > 2 * kMaxCodeWords) ccf_fail(IRLOOM_CREATE, "Code too long (more than %d words)\n", kMaxCodeWords);
    if (*buff_size < *code_size + 2) {
        // Doubling keeps long code lines linear.
        const size_t grown = std::max({size_t(*buff_size) * 2, size_t(*code_size) + 2, size_t(4)});
        auto* bigger = static_cast<unsigned char*>(ccf_alloc(grown));
        if (*code_size) std::memcpy(bigger, buff, std::min(*code_size, *buff_size));
        std::free(buff);
        buff = bigger;
        *buff_size = uint16_t(grown);
    }
    buff[*code_size] = char2hex(val);
    buff[*code_size + 1] = char2hex(val + 2);
    *code_size = uint16_t(*code_size + 2);
    return buff;
}

void yylex_free() {
    std::free(ir_code);
    ir_code = nullptr;
    buff_size = code_size = 0;
    std::free(line_buf);
    line_buf = nullptr;
    line_cap = 0;
}

int yylex(t_ccf* ccf) {
    yylex_free();
    i = j = k = 0;
    curr_panel = prev_panel = nullptr;
    curr_button = nullptr;
    in_pos = in_len = 0;
    in_eof = false;
    line_no = 0;

    start_condition state = INITIAL;
    int function_number = 0;
    input_line line;
    while (read_line(&line, state == CODE_HEX)) {
        if (state == CODE_HEX) {
            size_t len = strip_cr(line);
            // A CR that the input ends on began a line end that never came:
            // the code line is unfinished, not malformed.
            const bool cr_at_end = !line.has_lf && len > 0 && line.text[len - 1] == '\r';
            if (cr_at_end) --len;
            if (!parse_code_line(line.text, len, line_no)) {
                warn(ccf, line_no, "malformed code line");
                state = INITIAL;  // the line may itself hold the next header
            } else {
                start_button(ccf, function_number);
                if (!line.has_lf) {  // the code line never ended: the button keeps no code
                    if (cr_at_end) pass_through(ccf, reinterpret_cast<const unsigned char*>("\r"), 1);
                    return 0;
                }
                finish_entry(ccf);
                state = INITIAL;
                continue;
            }
        }
        // Between entries: look for a header, then take the rest of its line
        // as the function field.
        if (state == INITIAL) {
            size_t field = find_header(line.text, line.len, 0);
            if (!field) continue;
            size_t len = strip_cr(line);
            const unsigned char* text = line.text + field;
            size_t text_len = len - field;
            if (!line.has_lf) {
                // The input ends inside the function field: no entry.
                pass_through(ccf, text, text_len);
                return 0;
            }
            size_t prefix = 0;
            switch (parse_function_field(text, text_len, &function_number, &prefix)) {
            case field_result::ok:
                pass_through(ccf, text, prefix);
                state = CODE_HEX;
                break;
            case field_result::malformed:
                // Taking the next line as more of the field would read a code
                // word as a function number; the entry is dropped instead.
                warn(ccf, line_no, "malformed function field");
                break;
            case field_result::too_large:
                warn(ccf, line_no, "function number too large");
                break;
            }
        }
    }
    if (state == CODE_HEX) start_button(ccf, function_number);  // header was the last line
    return 0;
}
