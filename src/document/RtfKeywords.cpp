/*
 * Maps RTF control words, written without backslash or parameter, to the Kw values the reader
 * switches on. A single map is built on first use. It holds the words the reader acts on, with
 * variant spellings folded into one value, and a long list of destination words that all map to
 * SkipDest. LookupKeyword is the only way in and gives Kw::Unknown for any word the map lacks.
 */
#include "document/RtfKeywords.h"

#include <unordered_map>

namespace qbk::rtf {

namespace {

// Builds the map on the first call. C++ initialises a function-local static exactly once, even
// when several threads call at the same time. The keys are views of string literals, so they stay
// valid for the whole program.
const std::unordered_map<std::string_view, Kw>& Keywords()
{
    // The map is filled by an immediately invoked lambda, so it is const once built and lookups
    // need no lock.
    static const std::unordered_map<std::string_view, Kw> table = [] {
        // Spellings that differ only by writer share a value. For example, \lin sets the left
        // indent like \li, \column is handled like \sect, and the heavy and long dash underlines
        // all become UlDash. "rtf" maps to Unknown, which is the same result as a word that is not
        // listed.
        std::unordered_map<std::string_view, Kw> t{
            {"fonttbl", Kw::FontTbl}, {"colortbl", Kw::ColorTbl}, {"pict", Kw::Pict},
            {"field", Kw::Field}, {"fldinst", Kw::FldInst}, {"fldrslt", Kw::FldRslt},
            {"listtext", Kw::ListTextDest}, {"pntext", Kw::ListTextDest},
            {"result", Kw::TextDest}, {"ud", Kw::TextDest},
            {"object", Kw::DiscardDest}, {"shp", Kw::DiscardDest}, {"shpinst", Kw::DiscardDest},
            {"shpgrp", Kw::DiscardDest}, {"sp", Kw::DiscardDest}, {"sv", Kw::DiscardDest},
            {"shppict", Kw::DiscardDest}, {"upr", Kw::DiscardDest},
            {"rtf", Kw::Unknown}, {"ansi", Kw::Ansi}, {"mac", Kw::Mac}, {"pc", Kw::Pc}, {"pca", Kw::Pca},
            {"ansicpg", Kw::AnsiCpg}, {"deff", Kw::Deff}, {"uc", Kw::Uc}, {"u", Kw::U}, {"bin", Kw::Bin},
            {"par", Kw::Par}, {"line", Kw::Line}, {"lbr", Kw::Line}, {"tab", Kw::Tab}, {"page", Kw::Page},
            {"sect", Kw::Sect}, {"column", Kw::Sect}, {"emdash", Kw::EmDash}, {"endash", Kw::EnDash},
            {"emspace", Kw::EmSpace}, {"enspace", Kw::EnSpace}, {"qmspace", Kw::QmSpace},
            {"bullet", Kw::Bullet}, {"lquote", Kw::LQuote}, {"rquote", Kw::RQuote},
            {"ldblquote", Kw::LDblQuote}, {"rdblquote", Kw::RDblQuote}, {"zwj", Kw::Zwj},
            {"zwnj", Kw::Zwnj}, {"zwbo", Kw::Zwbo}, {"zwnbo", Kw::Zwnbo}, {"ltrmark", Kw::LtrMark},
            {"rtlmark", Kw::RtlMark}, {"chftn", Kw::ChFtn},
            {"plain", Kw::Plain}, {"b", Kw::B}, {"i", Kw::I}, {"ul", Kw::Ul}, {"uld", Kw::UlDotted},
            {"uldash", Kw::UlDash}, {"ulldash", Kw::UlDash}, {"ulthdash", Kw::UlDash},
            {"ulthldash", Kw::UlDash}, {"uldashd", Kw::UlDashDot}, {"ulthdashd", Kw::UlDashDot},
            {"uldashdd", Kw::UlDashDotDot}, {"ulthdashdd", Kw::UlDashDotDot}, {"ulthd", Kw::UlDotted},
            {"ulwave", Kw::UlWave}, {"ulhwave", Kw::UlWave}, {"ululdbwave", Kw::UlWave},
            {"uldb", Kw::Ul}, {"ulth", Kw::Ul}, {"ulw", Kw::Ul}, {"ulnone", Kw::UlNone},
            {"strike", Kw::Strike}, {"striked", Kw::Strike}, {"fs", Kw::Fs}, {"f", Kw::F},
            {"cf", Kw::Cf}, {"cb", Kw::Cb}, {"chcbpat", Kw::ChCbPat}, {"highlight", Kw::Highlight},
            {"super", Kw::Super}, {"sub", Kw::Sub}, {"nosupersub", Kw::NoSuperSub}, {"caps", Kw::Caps},
            {"scaps", Kw::SCaps},
            {"pard", Kw::Pard}, {"ql", Kw::Ql}, {"qc", Kw::Qc}, {"qr", Kw::Qr}, {"qj", Kw::Qj},
            {"qd", Kw::Qj}, {"li", Kw::Li}, {"lin", Kw::Li}, {"ri", Kw::Ri}, {"rin", Kw::Ri},
            {"fi", Kw::Fi}, {"sb", Kw::Sb}, {"sa", Kw::Sa}, {"sl", Kw::Sl}, {"slmult", Kw::SlMult},
            {"intbl", Kw::InTbl}, {"itap", Kw::Itap}, {"pagebb", Kw::PageBb}, {"tx", Kw::Tx},
            {"tqr", Kw::Tqr}, {"tqc", Kw::Tqc}, {"tqdec", Kw::TqDec}, {"rtlpar", Kw::RtlPar},
            {"ltrpar", Kw::LtrPar},
            {"trowd", Kw::TRowD}, {"trleft", Kw::TrLeft}, {"cellx", Kw::CellX}, {"cell", Kw::Cell},
            {"row", Kw::Row}, {"nestcell", Kw::NestCell}, {"nestrow", Kw::NestRow},
            {"clmgf", Kw::ClMgf}, {"clmrg", Kw::ClMrg}, {"clvmgf", Kw::ClVmgf}, {"clvmrg", Kw::ClVmrg},
            {"fcharset", Kw::FCharset}, {"cpg", Kw::Cpg}, {"red", Kw::Red}, {"green", Kw::Green},
            {"blue", Kw::Blue},
            {"pngblip", Kw::PngBlip}, {"jpegblip", Kw::JpegBlip}, {"dibitmap", Kw::DiBitmap},
            {"wbitmap", Kw::WBitmap}, {"wmetafile", Kw::WMetafile}, {"emfblip", Kw::EmfBlip},
            {"macpict", Kw::MacPict}, {"pmmetafile", Kw::PmMetafile}, {"picw", Kw::PicW},
            {"pich", Kw::PicH}, {"picwgoal", Kw::PicWGoal}, {"pichgoal", Kw::PicHGoal},
            {"picscalex", Kw::PicScaleX}, {"picscaley", Kw::PicScaleY},
            {"wbmbitspixel", Kw::WbmBitsPixel}, {"wbmwidthbytes", Kw::WbmWidthBytes},
        };
        // Destinations whose content is never text of the document.
        for (std::string_view skip :
             {"stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
              "footerr", "footerf", "footnote", "annotation", "nonshppict", "listtable",
              "listoverridetable", "revtbl", "rsidtbl", "themedata", "colorschememapping", "datastore",
              "latentstyles", "xmlnstbl", "mmathPr", "generator", "pgdsctbl", "filetbl", "docvar",
              "template", "userprops", "xe", "tc", "txe", "rxe", "objdata", "objclass", "sn", "shprslt",
              "do", "pn", "pntxta", "pntxtb", "fldtype", "falt", "panose", "bkmkstart", "bkmkend",
              "atnid", "atnauthor", "atndate", "atnref", "atnparent", "atrfstart", "atrfend", "atnicn",
              "atntime", "private", "listpicture", "passwordhash", "wgrffmtfilter", "fchars", "lchars",
              "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "ftncn", "aftncn", "expandedcolortbl",
              "blipuid", "picprop", "nesttableprops", "pgp", "title", "subject", "author", "operator",
              "keywords", "comment", "doccomm", "company", "category", "manager", "hlinkbase",
              "creatim", "revtim", "printim", "buptim", "background", "pnseclvl", "protusertbl",
              "defchp", "defpap", "formfield", "datafield", "mhtmltag", "htmltag", "fontemb",
              "fontfile", "ffdeftext", "ffformat", "ffhelptext", "ffname", "ffstattext", "ffentrymcr",
              "ffexitmcr", "ffl", "objalias", "objsect", "objname", "endnote",
              // text boxes: other word processors do not count them as the text either
              "shptxt", "nonesttables"}) {
            // emplace leaves an existing key untouched. A word already listed above therefore
            // keeps its value from there and does not become SkipDest.
            t.emplace(skip, Kw::SkipDest);
        }
        return t;
    }();
    return table;
}

} // namespace

// Matching is exact and case-sensitive, as RTF control words are, so "mmathPr" only matches with
// its capital P.
Kw LookupKeyword(std::string_view word)
{
    const auto& table = Keywords();
    const auto it = table.find(word);
    return it == table.end() ? Kw::Unknown : it->second;
}

} // namespace qbk::rtf
