/*
 * Cuts the pictures' JSON out of the page's text, decodes each item's base64 in item order and
 * hands the bytes to item_set_identity; a failed step gives "".
 */
#include "page_items.h"

#include <sodium.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "../pictures/pictures.h"
#include "../sitting/sitting.h"

std::string page_item_set(const std::string &html)
{
    const std::string open = "<script type=\"application/json\" id=\"pictures\">";
    size_t from = html.find(open);
    // A missing opening tag leaves `to` at npos too, so one test covers both.
    size_t to = from == std::string::npos ? from : html.find("</script>", from);
    if (to == std::string::npos)
        return "";
    from += open.size();
    // Without exceptions, bad JSON comes back as a discarded value, which is no object.
    nlohmann::json carried = nlohmann::json::parse(html.substr(from, to - from), nullptr, false);
    if (!carried.is_object())
        return "";
    std::vector<std::string> pictures;
    for (int16_t i = 0; i < item_count; i++) {
        char name[10];
        item_file_name(i, name);
        if (!carried.contains(name) || !carried[name].is_string())
            return "";
        const std::string &text = carried[name].get_ref<const std::string &>();
        // Room enough, as four characters give at most three bytes: 8 make 6, and the rest is cut
        // off below.
        std::string bytes(text.size(), '\0');
        size_t size = 0;
        if (sodium_base642bin(reinterpret_cast<unsigned char *>(&bytes[0]), bytes.size(),
                              text.c_str(), text.size(), nullptr, &size, nullptr,
                              sodium_base64_VARIANT_ORIGINAL) != 0)
            return "";
        bytes.resize(size);
        pictures.push_back(bytes);
    }
    return item_set_identity(pictures);
}
