// The converter's run: code list in, CCF file out. Every failure prints one
// line on standard error and ends the run with its own exit code.
#include "ccf.h"

#include <cerrno>
#include <cstring>

int irloom_main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Need argument\n", irloom_err);
        usage();
        return IRLOOM_ARGS;
    }

    t_ccf ccf;
    std::memset(&ccf, 0, sizeof ccf);
    ccf.fd = -1;
    const char* filename = argv[1];
    ccf.filename = argv[2];

    // The input is opened first, so a missing list costs no existing CCF file.
    yyin = std::fopen(filename, "r");
    if (!yyin) {
        std::fprintf(irloom_err, "%s\n", std::strerror(errno));
        return IRLOOM_INPUT;
    }

    int code = IRLOOM_OK;
    try {
        header_init(&ccf.header);
        device_init(&ccf.home);
        ccf_write_start(&ccf);
        yylex(&ccf);
        ccf_write_end(&ccf);
    } catch (const ccf_failure& failure) {
        std::fputs(failure.message.c_str(), irloom_err);
        ccf_discard(&ccf);
        code = failure.code;
    }
    std::fclose(yyin);
    yyin = nullptr;
    std::fflush(irloom_out);
    yylex_free();
    ccf_free(&ccf);
    return code;
}
