#include "platform/number_format.h"

#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <type_traits>

namespace pellarn {
namespace {

struct LocaleFree
{
    void operator()(locale_t locale) const { ::freelocale(locale); }
};

using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleFree>;

} // namespace

std::string UserDecimalSeparator()
{
    // The name "" takes the numeric category from the environment in the order POSIX sets: LC_ALL,
    // then LC_NUMERIC, then LANG.
    const LocaleHandle numeric(::newlocale(LC_NUMERIC_MASK, "", locale_t{}));
    if (!numeric)
        return ".";
    const char* radix = ::nl_langinfo_l(RADIXCHAR, numeric.get());
    return radix != nullptr && *radix != '\0' ? radix : ".";
}

} // namespace pellarn
