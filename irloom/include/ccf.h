// CCF file records and the writer's entry points.
//
// A CCF file is a chain of packed fixed-size records that refer to one
// another by absolute byte positions; every number wider than a byte is
// big-endian. The records below are byte arrays only, so they have no padding
// and any field may be referred to by address (the link slots rely on that).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/types.h>

struct s_list;

// Big-endian fields of the file.
struct be16 { unsigned char b[2]; };
struct be32 { unsigned char b[4]; };

inline void be16_set(be16* f, uint16_t v) { f->b[0] = uint8_t(v >> 8); f->b[1] = uint8_t(v); }
inline void be32_set(be32* f, uint32_t v) {
    f->b[0] = uint8_t(v >> 24); f->b[1] = uint8_t(v >> 16); f->b[2] = uint8_t(v >> 8); f->b[3] = uint8_t(v);
}

struct s_ccfheader {
    be32 version;
    be32 reserved1;
    unsigned char ident1[8];
    be32 crc1Pos;
    be16 time_year;
    unsigned char time_month;
    unsigned char time_day;
    unsigned char reserved2;
    unsigned char time_hour;
    unsigned char time_minute;
    unsigned char time_seconds;
    be32 reserved3;
    unsigned char ident2[4];
    be32 capability;
    be32 crc2Pos;
    be32 attribPos;
    be32 firstHome;
    be32 firstDevice;
    be32 firstMacro;
    be32 attributes;
    be32 reserved4;
    be32 macroPanel;
};
using t_ccfheader = s_ccfheader;

struct s_ccficon {
    be16 size;
    be16 width;
    be16 height;
    be16 type;
};

struct s_ccfdevice {
    be32 nextDevice;
    be32 name;
    be32 iconUnselected;
    be32 iconSelected;
    be32 action;
    be32 keyLeft;
    be32 keyRight;
    be32 keyVolMinus;
    be32 keyVolPlus;
    be32 keyChanMinus;
    be32 keyChanPlus;
    be32 keyMute;
    be32 reserved1;
    be32 nameKeyLeft;
    be32 nameKeyRight;
    be32 firstPanel;
    unsigned char attributes;
};
using t_ccfdevice = s_ccfdevice;

struct s_ccfpanel {
    be32 nextPanel;
    be32 namePos;
    unsigned char count1;
    unsigned char count2;
};
using t_ccfpanel = s_ccfpanel;

struct s_ccfchild {
    be16 posX;
    be16 posY;
    be32 child;
    unsigned char type;
};
using t_ccfchild = s_ccfchild;

struct s_ccfbutton {
    be16 width;
    be16 height;
    be32 actionList;
    be32 name;
    be32 idtag;
    unsigned char fontSize;
    unsigned char reserved1;
    be32 iconNActNSel;
    be32 iconNActYSel;
    be32 iconYActNSel;
    be32 iconYActYSel;
    unsigned char colorNActNSel;
    unsigned char colorNActYSel;
    unsigned char colorYActNSel;
    unsigned char colorYActYSel;
};
using t_ccfbutton = s_ccfbutton;

struct s_ccfactionlist {
    unsigned char count1;
    unsigned char count2;
};

struct s_ccfaction {
    unsigned char type;
    be32 p1;
    be32 p2;
};

struct s_ccfircode {
    be16 size;
    be32 name;
};

static_assert(sizeof(s_ccfheader) == 72);
static_assert(sizeof(s_ccficon) == 8);
static_assert(sizeof(s_ccfdevice) == 65);
static_assert(sizeof(s_ccfpanel) == 10);
static_assert(sizeof(s_ccfchild) == 9);
static_assert(sizeof(s_ccfbutton) == 38);
static_assert(sizeof(s_ccfactionlist) == 2);
static_assert(sizeof(s_ccfaction) == 9);
static_assert(sizeof(s_ccfircode) == 6);

// Action types.
enum { CCF_ACTION_IRCODE = 1, CCF_ACTION_JUMP = 3, CCF_ACTION_KEY = 5 };

// How the output reaches what its path names.
enum ccf_output_mode {
    CCF_REPLACE,    // a regular file (or none yet): written aside, renamed over it at the end
    CCF_IN_PLACE,   // a regular file that may not be replaced: rewritten through its own inode
    CCF_STREAM,     // a FIFO, device or the like: the finished file is written straight through
    CCF_OWN_FD,     // one of the process's own open descriptors (/dev/stdout): written as it stands
};

// Working record of the file being written.
struct s_ccf {
    int fd;
    const char* filename;   // the output path as given
    char* tmpname;          // CCF_REPLACE: the file actually written
    char* target;           // CCF_REPLACE: what tmpname is renamed to (filename with its links followed)
    int mode;               // ccf_output_mode
    bool quiet_out;         // the output is standard output itself: nothing else may go there
    bool hold_warnings;     // the output is standard error itself: warnings are held (ccf_warn)
    unsigned held_warnings; // how many were held
    bool input_known;       // the input's identity, so the output cannot overwrite it
    dev_t input_dev;
    ino_t input_ino;
    t_ccfheader header;
    t_ccfdevice home;
    s_list* panel_list;     // newest panel node
    int released_icon;
    int pressed_icon;
    be32 ir_code_label;     // position of "Learned"
    // Records are small; they are gathered here and written in large pieces.
    uint32_t pos;           // file position of the next byte written
    uint32_t writeback_from;  // CCF_REPLACE: where the bytes not yet sent to the disk start
    size_t wlen;
    unsigned char wbuf[1 << 16];
    // All but CCF_REPLACE: the whole file, held until it is complete.
    unsigned char* mem;
    size_t mem_len;
    size_t mem_cap;
};
using t_ccf = s_ccf;

// Exit codes of the converter.
enum {
    IRLOOM_OK = 0,
    IRLOOM_ARGS = 1,
    IRLOOM_CREATE = 2,      // also the scanner's own failures
    IRLOOM_WRITE = 3,
    IRLOOM_SEEK = 4,
    IRLOOM_ALLOC = 5,
    IRLOOM_INPUT = 6,
    IRLOOM_SETMODE = 7,
    // The CCF file is written and in place, but its folder could not be
    // synced afterwards, so a crash of the system may still lose the name.
    IRLOOM_NOT_SYNCED = 8,
};

// A failure ends the run at once; the entry point prints the message,
// removes the unfinished output and returns the code.
struct ccf_failure {
    int code;
    std::string message;
};
[[noreturn]] void ccf_fail(int code, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The same with the system's reason for errno value `err` added to the line.
[[noreturn]] void ccf_fail_errno(int code, int err, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

// The system calls the writer makes, replaceable so that tests can make any
// of them fail.
struct ccf_io_calls {
    ssize_t (*write)(int fd, const void* buf, size_t n);
    ssize_t (*read)(int fd, void* buf, size_t n);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*setmode)(int fd);                   // binary mode; nothing to do on POSIX
    void* (*calloc)(size_t n, size_t size);
    int (*rename)(const char* from, const char* to);
    int (*fallocate)(int fd, off_t offset, off_t len);  // reserves room in a file
    int (*fsync)(int fd);                     // the file's content, then its folder
};
extern ccf_io_calls ccf_io;
void ccf_io_reset();

// Streams for messages (standard error) and for the characters the scanner
// passes through (standard output).
extern FILE* irloom_err;
extern FILE* irloom_out;
// The standard descriptors (bit 0, 1, 2) that the caller had closed; they
// hold /dev/null now, and an input or output that names one is refused.
extern unsigned irloom_closed_standard;
// The standard descriptor that the path names (/dev/stdin, /dev/fd/0) when
// the caller had closed it; -1 for any other path.
int ccf_closed_standard_named(const char* path);

// A warning about the list. Where standard error is the output itself, it is
// held: the file is written only when no warning came, otherwise the run
// fails before writing (ccf_close).
void ccf_warn(t_ccf* ccf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// Memory: zeroed, or the run ends with exit code 5.
void* ccf_alloc(size_t size);
char* ccf_strdup(const char* str);

// File primitives over ccf_io: all end the run on failure.
uint32_t ccf_tell(t_ccf* ccf);
void ccf_seek0(t_ccf* ccf);
void ccf_write(t_ccf* ccf, const void* buf, size_t n);
void ccf_flush(t_ccf* ccf);
void ccf_close(t_ccf* ccf);

// ccf
void ccf_write_start(t_ccf* ccf);
void ccf_write_end(t_ccf* ccf);
void ccf_write_string(t_ccf* ccf, be32* offset_ptr, const char* str);
void ccf_discard(t_ccf* ccf);   // closes and removes an unfinished output
void ccf_free(t_ccf* ccf);      // frees panels, buttons and lists

// While it lives, a signal that ends the process (SIGINT, SIGTERM, SIGHUP
// and the like) removes the unfinished temporary output first, and SIGXFSZ
// is ignored, so that a file size limit is a write error like any other.
class ccf_interrupt_guard {
public:
    ccf_interrupt_guard();
    ~ccf_interrupt_guard();
    ccf_interrupt_guard(const ccf_interrupt_guard&) = delete;
    ccf_interrupt_guard& operator=(const ccf_interrupt_guard&) = delete;
};

// header
void header_init(t_ccfheader* header);

// device
void device_init(t_ccfdevice* device);
void device_write_home(t_ccf* ccf, t_ccfheader* header, t_ccfdevice* device);

// icon
void icon_button_create(t_ccf* ccf);
void fill_button(unsigned char* buff, int w, int img_width, int img_height, int border_color, int main_color);

// action
void actionlist_write(t_ccf* ccf, int type, be32* ptr, const unsigned char* ir_code, int code_size,
                      uint32_t ptr1, uint32_t ptr2);
void action_write(t_ccf* ccf, s_ccfaction* action, int type, const unsigned char* ir_code, int code_size,
                  uint32_t ptr1, uint32_t ptr2);
void write_ir_code(t_ccf* ccf, be32* ptr, const unsigned char* buff, int code_size);

// crc
uint16_t crc16_update(uint16_t crc, const unsigned char* data, size_t n);
// CRC-16/XMODEM of the first `length` bytes of the output, read back from the file.
uint16_t crc_compute(t_ccf* ccf, uint32_t length);

// scanner (parse_lex)
extern FILE* yyin;
int yylex(t_ccf* ccf);
void yylex_free();
unsigned char char2hex(const char* str);
unsigned char* add_val_to_ir_code(unsigned char* buff, uint16_t* buff_size, uint16_t* code_size, const char* val);

// Bounds of the input: beyond them the run is refused.
constexpr int kMaxEntries = 100000;
// The IR code record's size (code bytes + 6) is read as a signed 16-bit
// count: 2 x 16380 + 6 = 32766 is the largest that fits.
constexpr int kMaxCodeWords = 16380;
constexpr size_t kMaxLineLength = 1u << 20;   // bytes of one code line (lines passed over may be longer)
// Every position stays far below 2^32 within these bounds (about 3.3 GB at most).
static_assert(uint64_t(kMaxEntries) * (6 + 2 * kMaxCodeWords + 11 + 11 + 38 + 9 + 24) + 2000 < (uint64_t(1) << 32));

// usage and main
void usage();
// Puts /dev/null on any of the standard descriptors 0 to 2 that is closed,
// so that no file opened later takes its number; returns which were closed
// (bit 0, 1, 2).
unsigned open_standard_descriptors();
int irloom_main(int argc, char** argv);
