#!/bin/bash
# How close Word drawings look to the source next to the pictures they replace: five samples of
# plots, diagrams and colour tables are converted with drawings on and with every path group
# pictured (bench_docx_similarity --pictured-drawings), rendered by LibreOffice and scored by
# bench_docx_similarity (SSIM against the library's page image and against pdftoppm's), with
# the pictures, shapes and custom geometries of each package and the share of words in place.
#
#   bench/vector_similarity.sh BUILD_DIR OUT_DIR
#
# MODES="vector" or "raster" runs one mode only. The summary is OUT_DIR/summary.txt.
set -u
build=${1:?build folder}
out=${2:?output folder}
bench=$build/bench/bench_docx_similarity
places=/work/shared/tools/word_places.py
mkdir -p "$out"
: >"$out/summary.txt"
samples=(
    "pgf40 /usr/share/doc/texlive-doc/latex/pgfplots/pgfplots.pdf 40 49"
    "pgf100 /usr/share/doc/texlive-doc/latex/pgfplots/pgfplots.pdf 100 109"
    "asy120 /usr/share/doc/asymptote/asymptote.pdf 120 129"
    "cups real-cups-testpage.pdf 1 1"
    "xcolor real-xcolor.pdf 1 10"
)
corpus=${QEL_CORPUS:-/work/shared/corpus}
for s in "${samples[@]}"; do
    set -- $s
    name=$1 src=$2 first=$3 last=$4
    [ -f "$src" ] || src=$corpus/$src
    [ -f "$src" ] || { echo "$name: $src missing" >>"$out/summary.txt"; continue; }
    d=$out/$name
    mkdir -p "$d"
    n=$(pdfinfo "$src" | awk '/^Pages:/{print $2}')
    [ "$last" -gt "$n" ] && last=$n
    rm -f "$d"/p-*.pdf
    pdfseparate -f "$first" -l "$last" "$src" "$d/p-%03d.pdf" && pdfunite "$d"/p-*.pdf "$d/$name.pdf" && rm -f "$d"/p-*.pdf
    for mode in ${MODES:-vector raster}; do
        rm -rf "${d:?}/$mode"
        pictured=()
        if [ "$mode" = raster ]; then pictured=(--pictured-drawings); fi
        "$bench" --pages 10 "${pictured[@]}" --keep "$d/$mode" "$d/$name.pdf" >"$d/$mode.ssim.txt" 2>&1
        docx=$(find "$d/$mode/docx" -name '*.docx' | head -1)
        xml=$(unzip -p "$docx" word/document.xml)
        pics=$(grep -o '<pic:pic' <<<"$xml" | wc -l)
        wsp=$(grep -o '<wps:wsp' <<<"$xml" | wc -l)
        geo=$(grep -o '<a:custGeom' <<<"$xml" | wc -l)
        wp=$(/usr/bin/python3 "$places" "$d/$name.pdf" "$d/$mode"/pdf/*.pdf 2>&1 | tail -1)
        echo "$name $mode pictures=$pics shapes=$wsp custGeom=$geo places=$wp" >>"$out/summary.txt"
        grep "  mean " "$d/$mode.ssim.txt" | sed "s/^/$name $mode: /" >>"$out/summary.txt"
    done
done
echo "columns of the mean line: ssim (pdftoppm print vs library image), pdftoppm on both sides, the library on both sides, blank page" >>"$out/summary.txt"
