// The records of the class page that qz-server serves: the page carries no answer key, so its
// records hold none, and no keyed flags or scores; the server scores them with its own.
#include "sitting.h"

std::string build_key()
{
    return "";
}
