/*
 * Runs batches in a headless DOSBox and reads back the traces they leave on the host. A batch puts
 * level_lines straight after a program, and once run_dosbox has returned, level counts the files
 * those lines filled. The text functions build the output a test expects, in the bytes that a DOS
 * program writes.
 */
#include "dosbox.h"

#include <string.h>
#include <sys/stat.h>

#include "pictures/pictures.h"
#include "support.h"

std::string run_dosbox(const std::string &folder, const std::string &machine,
                       const std::string &batch, bool unprivileged)
{
    const std::string home = make_dir(folder + "/home", 0777);
    const std::string conf = folder + "/dosbox.conf";
    // The batch must end in a newline, because "exit" is appended directly to it and would
    // otherwise join its last command.
    write_file(conf, "[dosbox]\nmachine=" + machine + "\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n"
                     "[autoexec]\n" + batch + "exit\n");
    // Readable whatever the umask, since DOSBox may run as another user.
    chmod(conf.c_str(), 0644);
    run_options options;
    options.folder = folder;
    options.env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + home};
    options.unprivileged = unprivileged;
    options.seconds = 120;
    outcome o = run({"dosbox", "-conf", conf, "-noconsole"}, options);
    if (o.status == 0)
        return "";
    return "DOSBox ended with " + std::to_string(o.status) + (o.status == 124 ? " (hung)" : "") +
           ":\n" + o.out + o.err;
}

std::string level_lines(const std::string &prefix, const std::string &where)
{
    std::string s;
    for (int n = 1; n <= max_level; n++)
        s += "if errorlevel " + std::to_string(n) + " echo " + std::to_string(n) + " > " +
             where + prefix + std::to_string(n) + ".TXT\n";
    return s;
}

int level(const std::string &folder, const std::string &prefix)
{
    int n = 0;
    // "if errorlevel n" holds for every status of n or more, so status 3 fills files 1 to 3 and
    // leaves 4 empty, and the count stops at 3.
    while (n < max_level && read_file(folder + "/" + prefix + std::to_string(n + 1) + ".TXT") != "")
        n++;
    return n;
}

std::string dos_text(const std::string &utf8)
{
    std::string s;
    // No byte of a multibyte UTF-8 character equals a newline, so going byte by byte leaves such
    // characters whole for cp866.
    for (char c : utf8)
        s += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return cp866(s);
}

std::string dos_item_texts(int items)
{
    std::string s;
    for (int16_t i = 0; i < items; i++) {
        char name[10];
        item_file_name(i, name);
        // The label is the file name up to its dot: "A1.CUT" gives "A1".
        s += std::string(name, strchr(name, '.')) + dos_text(hint_text);
    }
    return s;
}
