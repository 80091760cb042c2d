/*
 * Entry point of the tlx command line. It drops the program name, picks a handler by the first
 * word (or by the first two for "dif dump"), hands that handler the words after it, and returns
 * the handler's result as the exit status. With no words, or with words that no branch matches, it
 * prints the usage summary to standard error and exits with 2.
 */
#include "commands.h"

#include <cstdio>
#include <string>

namespace {

// The summary goes to standard error, so standard output stays free for what the commands print.
void Usage() {
    std::fputs("usage:\n"
               "  tlx demo                   show the model data of the built-in printer\n"
               "  tlx dif dump [--item N]    print the device information file (all items, or one)\n"
               "  tlx print [--printer NAME] [--copies N] [--landscape|--portrait] [--paper ID|NAME|WxHmm|WxHin]\n"
               "            [--media ID|NAME] [--resolution 600|1200] [--mono|--colour] [--fit] [--pages RANGE]\n"
               "            [--output PATH] FILE...   (PDF, PNG, JPEG, or \"test\" for the test pages)\n"
               "            [--record-form FILE.ofe [--form-name NAME]]   record the job as a form\n"
               "            [--form FILE.ofe [--form-placement mixed|behind] [--form-start-page N] [--delete-form]]\n"
               "            [--preferences [--no-open] [--wait SECONDS]]   choose this job's settings in a browser\n"
               "  tlx preferences [PRINTER] [--no-open] [--wait SECONDS]   printing preferences in a browser\n"
               "  tlx properties [PRINTER] [--no-open] [--wait SECONDS]    printer properties in a browser\n"
               "  tlx printer add NAME --port PORT | list | show NAME | remove NAME\n"
               "  tlx printer command NAME CODE | command NAME --list | set NAME KEY=VALUE\n"
               "  tlx printer set-preferences NAME [--copies N] [--landscape|--portrait] [--paper ...]\n"
               "            [--media ...] [--resolution 600|1200] [--mono|--colour]   your own default settings\n"
               "  tlx printer reset-preferences NAME   back to the printer's default settings\n"
               "  tlx printer status NAME    the printer's state, identification and firmware\n"
               "  tlx service install|remove|status   the status monitor service\n"
               "  tlx monitor PRINTER [--once] [--interval MS]   the printer's state, one line per change\n"
               "  tlx devmode show FILE | default FILE | validate FILE --printer NAME\n"
               "  tlx stream dump FILE | render FILE -o PREFIX   decode a printer command stream\n"
               "  tlx form preview FILE [--page N] -o OUT.png | info FILE   show a form file\n",
               stderr);
}

} // namespace

int main(int argc, char** argv) {
    // argv[0], the program name, is left out, so args[0] is the command word.
    tlx::cli::Args args(argv + 1, argv + argc);
    if (args.empty()) {
        Usage();
        return 2;
    }
    // Each handler gets only the words after its command word: "tlx form info x" hands Form the
    // words "info" and "x".
    if (args[0] == "demo") return tlx::cli::Demo(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "print") return tlx::cli::Print(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "printer") return tlx::cli::Printer(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "service") return tlx::cli::Service(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "monitor") return tlx::cli::Monitor(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "devmode") return tlx::cli::DevMode(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "preferences") return tlx::cli::Preferences(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "properties") return tlx::cli::Properties(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "form") return tlx::cli::Form(tlx::cli::Args(args.begin() + 1, args.end()));
    if (args[0] == "stream") return tlx::cli::Stream(tlx::cli::Args(args.begin() + 1, args.end()));
    // This is the only command that uses two words. "dif" alone, or "dif" followed by any other
    // word, falls through to the usage summary, and the handler gets the words from the third one
    // on.
    if (args.size() >= 2 && args[0] == "dif" && args[1] == "dump")
        return tlx::cli::DifDump(tlx::cli::Args(args.begin() + 2, args.end()));
    // An unknown command gets the same exit code, 2, as an empty command line.
    Usage();
    return 2;
}
