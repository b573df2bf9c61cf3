/*
 * Looks up a code point's Unicode script through ICU, giving Common when the lookup fails.
 */
#include "App/Menus/Text/CharacterScript.hpp"

namespace rf::menus {

UScriptCode scriptOf(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    // Common counts as shared in script runs, so a failed lookup joins the run around it.
    return U_FAILURE(status) ? USCRIPT_COMMON : script;
}

}  // namespace rf::menus
