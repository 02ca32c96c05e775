/*
 * Supplies the driver's answer key, one character for each item.
 */
#include "../driver/driver.h"
#include "sitting.h"

std::string build_key()
{
    return std::string(answer_key, size_t(item_count));
}
