// Every namespace and relationship-type URI the Word package writer uses, in one reviewed place.
// The values are the ones their defining parties publish (ECMA-376 Office Open XML and Open
// Packaging Conventions in their transitional form, Microsoft's Office extension schemas, VML,
// Dublin Core, W3C XML Schema instance and one WPS Office namespace).
#pragma once

namespace qeldocx::uri {

// Open Packaging Conventions.
inline constexpr const char* kContentTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
// Namespace of the elements inside a .rels part. Two other groups look similar: the strings in rel
// go in a Relationship's Type attribute, and ns::r qualifies attributes such as r:id in document
// markup. These constants are plain pointers, so == between one and a parsed string compares
// addresses; compare the text instead.
inline constexpr const char* kPackageRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
// Qualifies the elements of the core properties part. rel::kCoreProperties shares the name but has
// an extra "relationships" segment, and inside namespace rel the unqualified name finds that one
// instead.
inline constexpr const char* kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";

// Relationship types.
namespace rel {
// Leads from the package root to the main document part. Consumers find that part by this type
// rather than by a fixed file name.
inline constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
// Sits under package/2006, unlike the other types here, which sit under officeDocument/2006, so
// the types cannot all be built from one base string.
inline constexpr const char* kCoreProperties =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr const char* kExtendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
inline constexpr const char* kSettings = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings";
inline constexpr const char* kFontTable =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable";
inline constexpr const char* kNumbering =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering";
inline constexpr const char* kStyles = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
// One document may hold several relationships of this type. A w:headerReference picks its part by
// r:id, so the type alone does not identify a header; footers work the same way.
inline constexpr const char* kHeader = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";
inline constexpr const char* kFooter = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer";
inline constexpr const char* kImage = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
// A link to an outside address also needs TargetMode="External" on its Relationship; without it
// the target is read as a part inside the package.
inline constexpr const char* kHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
}  // namespace rel

// Namespaces by their usual prefix.
namespace ns {
inline constexpr const char* w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// Also the stem of most types in rel: this value plus "/image" equals rel::kImage.
inline constexpr const char* r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* m = "http://schemas.openxmlformats.org/officeDocument/2006/math";
// Home of mc:Ignorable, whose value lists prefixes rather than URIs. Each prefix listed there must
// be declared in scope, or Word rejects the part.
inline constexpr const char* mc = "http://schemas.openxmlformats.org/markup-compatibility/2006";
inline constexpr const char* wp = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* a = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* pic = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* sl = "http://schemas.openxmlformats.org/schemaLibrary/2006/main";
// Named for its content, not for a prefix. It differs from rel::kExtendedProperties only by
// lacking the "relationships" segment.
inline constexpr const char* extendedProperties =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char* docPropsVTypes = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
inline constexpr const char* o = "urn:schemas-microsoft-com:office:office";
inline constexpr const char* v = "urn:schemas-microsoft-com:vml";
inline constexpr const char* w10 = "urn:schemas-microsoft-com:office:word";
inline constexpr const char* wne = "http://schemas.microsoft.com/office/word/2006/wordml";
inline constexpr const char* w14 = "http://schemas.microsoft.com/office/word/2010/wordml";
inline constexpr const char* w15 = "http://schemas.microsoft.com/office/word/2012/wordml";
inline constexpr const char* w16se = "http://schemas.microsoft.com/office/word/2015/wordml/symex";
inline constexpr const char* w16cid = "http://schemas.microsoft.com/office/word/2016/wordml/cid";
// This value is also the beginning of w16cex, so match namespaces on the whole string; a
// starts-with test would confuse the two.
inline constexpr const char* w16 = "http://schemas.microsoft.com/office/word/2018/wordml";
inline constexpr const char* w16cex = "http://schemas.microsoft.com/office/word/2018/wordml/cex";
inline constexpr const char* w16sdtdh = "http://schemas.microsoft.com/office/word/2020/wordml/sdtdatahash";
inline constexpr const char* w16du = "http://schemas.microsoft.com/office/word/2023/wordml/word16du";
inline constexpr const char* wp14 = "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing";
inline constexpr const char* wpc = "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas";
inline constexpr const char* wpg = "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup";
inline constexpr const char* wpi = "http://schemas.microsoft.com/office/word/2010/wordprocessingInk";
inline constexpr const char* wps = "http://schemas.microsoft.com/office/word/2010/wordprocessingShape";
// In the chartex family the date is part of the identifier and is written without zero padding.
// From cx3 to cx8 the day is the prefix number plus 6, so cx3 ends in 5/9 and cx8 in 5/14; cx, cx1
// and cx2 do not follow that pattern.
inline constexpr const char* cx = "http://schemas.microsoft.com/office/drawing/2014/chartex";
inline constexpr const char* cx1 = "http://schemas.microsoft.com/office/drawing/2015/9/8/chartex";
inline constexpr const char* cx2 = "http://schemas.microsoft.com/office/drawing/2015/10/21/chartex";
inline constexpr const char* cx3 = "http://schemas.microsoft.com/office/drawing/2016/5/9/chartex";
inline constexpr const char* cx4 = "http://schemas.microsoft.com/office/drawing/2016/5/10/chartex";
inline constexpr const char* cx5 = "http://schemas.microsoft.com/office/drawing/2016/5/11/chartex";
inline constexpr const char* cx6 = "http://schemas.microsoft.com/office/drawing/2016/5/12/chartex";
inline constexpr const char* cx7 = "http://schemas.microsoft.com/office/drawing/2016/5/13/chartex";
inline constexpr const char* cx8 = "http://schemas.microsoft.com/office/drawing/2016/5/14/chartex";
inline constexpr const char* aink = "http://schemas.microsoft.com/office/drawing/2016/ink";
inline constexpr const char* am3d = "http://schemas.microsoft.com/office/drawing/2017/model3d";
inline constexpr const char* oel = "http://schemas.microsoft.com/office/2019/extlst";
// Distinct from wps above, which is the Word drawing shape namespace.
inline constexpr const char* wpsCustomData = "http://www.wps.cn/officeDocument/2013/wpsCustomData";
// The trailing slash belongs to the name here and in the next two values; dropping it yields a
// different namespace.
inline constexpr const char* dc = "http://purl.org/dc/elements/1.1/";
inline constexpr const char* dcterms = "http://purl.org/dc/terms/";
inline constexpr const char* dcmitype = "http://purl.org/dc/dcmitype/";
// Supplies xsi:type, which the created and modified dates in core properties carry as
// dcterms:W3CDTF. That value is itself a prefixed name, so the dcterms prefix must be bound where
// it appears.
inline constexpr const char* xsi = "http://www.w3.org/2001/XMLSchema-instance";
// The value of w:compatSetting/@w:uri for Word's compatibility mode.
inline constexpr const char* wordCompat = "http://schemas.microsoft.com/office/word";
}  // namespace ns

}  // namespace qeldocx::uri
