// The theme part of every PowerPoint package: the "Office" colour, font and format schemes.

#include <string>

#include "formats/pptx/ppt_document.h"

namespace qelppt {
namespace {

// Everything from the XML declaration to the opening tag of the font scheme. The raw string begins
// right at the declaration, because XML allows nothing before it, not even a blank line. It ends
// inside the open font scheme, so the two font lists have to follow directly and kThemeTail has to
// close it.
constexpr const char* kThemeHead =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office"><a:themeElements><a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1><a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="0E2841"/></a:dk2><a:lt2><a:srgbClr val="E8E8E8"/></a:lt2><a:accent1><a:srgbClr val="156082"/></a:accent1><a:accent2><a:srgbClr val="E97132"/></a:accent2><a:accent3><a:srgbClr val="196B24"/></a:accent3><a:accent4><a:srgbClr val="0F9ED5"/></a:accent4><a:accent5><a:srgbClr val="A02B93"/></a:accent5><a:accent6><a:srgbClr val="4EA72E"/></a:accent6><a:hlink><a:srgbClr val="467886"/></a:hlink><a:folHlink><a:srgbClr val="96607D"/></a:folHlink></a:clrScheme><a:fontScheme name="Office">)";

// Begins by closing the font scheme that kThemeHead left open, then carries the format scheme and
// the object defaults. The colour phClr is a placeholder: a shape that refers to one of these
// styles puts its own colour there. Shapes pick a style by its position in the list, so reordering
// or removing an entry changes or breaks what an index means. Line widths are in EMU (12700 is 1
// point, 19050 is 1.5, 25400 is 2) and gradient angles in 60000ths of a degree (5400000 is 90).
constexpr const char* kThemeTail =
    R"(</a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"><a:lumMod val="110000"/><a:satMod val="105000"/><a:tint val="67000"/></a:schemeClr></a:gs><a:gs pos="50000"><a:schemeClr val="phClr"><a:lumMod val="105000"/><a:satMod val="103000"/><a:tint val="73000"/></a:schemeClr></a:gs><a:gs pos="100000"><a:schemeClr val="phClr"><a:lumMod val="105000"/><a:satMod val="109000"/><a:tint val="81000"/></a:schemeClr></a:gs></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"><a:satMod val="103000"/><a:lumMod val="102000"/><a:tint val="94000"/></a:schemeClr></a:gs><a:gs pos="50000"><a:schemeClr val="phClr"><a:satMod val="110000"/><a:lumMod val="100000"/><a:shade val="100000"/></a:schemeClr></a:gs><a:gs pos="100000"><a:schemeClr val="phClr"><a:lumMod val="99000"/><a:satMod val="120000"/><a:shade val="78000"/></a:schemeClr></a:gs></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill></a:fillStyleLst><a:lnStyleLst><a:ln w="12700" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln><a:ln w="19050" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln><a:ln w="25400" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/><a:miter lim="800000"/></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst><a:outerShdw blurRad="57150" dist="19050" dir="5400000" algn="ctr" rotWithShape="0"><a:srgbClr val="000000"><a:alpha val="63000"/></a:srgbClr></a:outerShdw></a:effectLst></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:tint val="95000"/><a:satMod val="170000"/></a:schemeClr></a:solidFill><a:gradFill rotWithShape="1"><a:gsLst><a:gs pos="0"><a:schemeClr val="phClr"><a:tint val="93000"/><a:satMod val="150000"/><a:shade val="98000"/><a:lumMod val="102000"/></a:schemeClr></a:gs><a:gs pos="50000"><a:schemeClr val="phClr"><a:tint val="98000"/><a:satMod val="130000"/><a:shade val="90000"/><a:lumMod val="103000"/></a:schemeClr></a:gs><a:gs pos="100000"><a:schemeClr val="phClr"><a:shade val="63000"/><a:satMod val="120000"/></a:schemeClr></a:gs></a:gsLst><a:lin ang="5400000" scaled="0"/></a:gradFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults><a:lnDef><a:spPr/><a:bodyPr/><a:lstStyle/><a:style><a:lnRef idx="2"><a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="0"><a:schemeClr val="accent1"/></a:fillRef><a:effectRef idx="1"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef idx="minor"><a:schemeClr val="tx1"/></a:fontRef></a:style></a:lnDef></a:objectDefaults><a:extraClrSchemeLst/><a:extLst><a:ext uri="{05A4C25C-085E-4340-85A3-A5531E510DB2}"><thm15:themeFamily xmlns:thm15="http://schemas.microsoft.com/office/thememl/2012/main" name="Office Theme" id="{2E142A2C-CD16-42D6-873A-C26D2A0506FA}" vid="{1BDDFF52-6CD6-40A5-AB3C-68EB2F1E4D0A}"/></a:ext></a:extLst></a:theme>)";

// One row of the table below: a script and the face it gets in each of the two lists. The pointers
// refer to string literals, so a row owns nothing and needs no cleanup.
struct ScriptFont {
    // Four-letter ISO 15924 script code, written as it stands into the script attribute.
    const char* script;
    // Face for the major list, which PowerPoint uses for headings.
    const char* major;
    // Face for the minor list, which PowerPoint uses for body text.
    const char* minor;
};

// Per-script faces of the major and minor font lists.
constexpr ScriptFont kScriptFonts[] = {
    {"Arab", "Times New Roman", "Arial"},
    {"Hebr", "Times New Roman", "Arial"},
    {"Thai", "Angsana New", "Cordia New"},
    {"Ethi", "Nyala", "Nyala"},
    {"Beng", "Vrinda", "Vrinda"},
    {"Gujr", "Shruti", "Shruti"},
    {"Khmr", "MoolBoran", "DaunPenh"},
    {"Knda", "Tunga", "Tunga"},
    {"Guru", "Raavi", "Raavi"},
    {"Cans", "Euphemia", "Euphemia"},
    {"Cher", "Plantagenet Cherokee", "Plantagenet Cherokee"},
    {"Yiii", "Microsoft Yi Baiti", "Microsoft Yi Baiti"},
    {"Tibt", "Microsoft Himalaya", "Microsoft Himalaya"},
    {"Thaa", "MV Boli", "MV Boli"},
    {"Deva", "Mangal", "Mangal"},
    {"Telu", "Gautami", "Gautami"},
    {"Taml", "Latha", "Latha"},
    {"Syrc", "Estrangelo Edessa", "Estrangelo Edessa"},
    {"Orya", "Kalinga", "Kalinga"},
    {"Mlym", "Kartika", "Kartika"},
    {"Laoo", "DokChampa", "DokChampa"},
    {"Sinh", "Iskoola Pota", "Iskoola Pota"},
    {"Mong", "Mongolian Baiti", "Mongolian Baiti"},
    {"Viet", "Times New Roman", "Arial"},
    {"Uigh", "Microsoft Uighur", "Microsoft Uighur"},
    {"Geor", "Sylfaen", "Sylfaen"},
    {"Armn", "Arial", "Arial"},
    {"Bugi", "Leelawadee UI", "Leelawadee UI"},
    {"Bopo", "Microsoft JhengHei", "Microsoft JhengHei"},
    {"Java", "Javanese Text", "Javanese Text"},
    {"Lisu", "Segoe UI", "Segoe UI"},
    {"Mymr", "Myanmar Text", "Myanmar Text"},
    {"Nkoo", "Ebrima", "Ebrima"},
    {"Olck", "Nirmala UI", "Nirmala UI"},
    {"Osma", "Ebrima", "Ebrima"},
    {"Phag", "Phagspa", "Phagspa"},
    {"Syrn", "Estrangelo Edessa", "Estrangelo Edessa"},
    {"Syrj", "Estrangelo Edessa", "Estrangelo Edessa"},
    {"Syre", "Estrangelo Edessa", "Estrangelo Edessa"},
    {"Sora", "Nirmala UI", "Nirmala UI"},
    {"Tale", "Microsoft Tai Le", "Microsoft Tai Le"},
    {"Talu", "Microsoft New Tai Lue", "Microsoft New Tai Lue"},
    {"Tfng", "Ebrima", "Ebrima"},
};

// Builds one complete font list as text. The element name goes into both the opening and the
// closing tag, so it has to be majorFont or minorFont for the theme to stay valid; the flag picks
// the column of the table and has to agree with that name. For the Arab row the major list gets
// Times New Roman and the minor list Arial.
std::string font_list(const char* element, bool major) {
    // The Latin, East Asian and complex script faces come first and in this order, as the schema
    // demands; the per-script entries may only follow them.
    std::string out = std::string("<a:") + element +
                      "><a:latin typeface=\"Microsoft Tai Le\" panose=\"02110004020202020204\"/>"
                      "<a:ea typeface=\"\"/><a:cs typeface=\"\"/>";
    // Names are joined into the markup without escaping, so a row added to the table must not hold
    // an ampersand, an angle bracket or a double quote.
    for (const ScriptFont& f : kScriptFonts) {
        out += "<a:font script=\"";
        out += f.script;
        out += "\" typeface=\"";
        out += major ? f.major : f.minor;
        out += "\"/>";
    }
    out += std::string("</a:") + element + ">";
    return out;
}

}  // namespace

// Joins head, major list, minor list and tail. The schema wants the major list before the minor
// one, and neither constant is well-formed XML without the other.
const std::string& ppt_theme_text() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers and later calls cost nothing. C++ guarantees that simultaneous first calls
    // still build it once.
    static const std::string text =
        std::string(kThemeHead) + font_list("majorFont", true) + font_list("minorFont", false) + kThemeTail;
    return text;
}

}  // namespace qelppt
