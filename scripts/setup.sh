#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# Safe to run more than once.
set -euo pipefail

PACKAGES=(
  # build tools
  build-essential cmake ninja-build ccache pkg-config git clang-format-14
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # PDF engine
  libmupdf-dev mupdf-tools libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev libpng-dev
  # fonts and text
  libfreetype-dev libharfbuzz-dev libfontconfig-dev
  # images
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-photo-dev libstb-dev
  # OCR and page analysis of the stand-in vision library (libVistrel): Tesseract 5 with the
  # language data of the OCR languages the options name, and its orientation data
  libtesseract-dev libleptonica-dev tesseract-ocr tesseract-ocr-osd tesseract-ocr-eng
  tesseract-ocr-chi-sim tesseract-ocr-chi-tra tesseract-ocr-jpn tesseract-ocr-kor
  tesseract-ocr-fra tesseract-ocr-deu tesseract-ocr-spa tesseract-ocr-ita tesseract-ocr-por
  tesseract-ocr-rus tesseract-ocr-ukr tesseract-ocr-ell tesseract-ocr-hin tesseract-ocr-ara
  tesseract-ocr-tam tesseract-ocr-tel tesseract-ocr-kan tesseract-ocr-tha
  # writers and formats
  libpugixml-dev rapidjson-dev libzip-dev zlib1g-dev libpolyclipping-dev
  # the sample document of the main job (tools/sample_pdf)
  libhpdf-dev
  # logging
  libspdlog-dev libfmt-dev
  # fonts the library embeds and the tests rely on
  fonts-liberation2 fonts-dejavu-core fonts-noto-cjk fonts-droid-fallback fonts-tlwg-laksaman-ttf
  # reference tools for tests and benchmarks
  poppler-utils python3 python3-fitz unzip
  # real readers of the written Word packages in the tests
  python3-docx libreoffice-writer-nogui
  # a real browser for the HTML output (headless page pictures in the tests and benchmarks)
  chromium
  # real reader of the written Markdown in the tests
  pandoc
  # the real reader of the written PowerPoint packages in the tests and benchmarks, and the
  # arrays of the benchmark that compares its prints with the pages
  libreoffice-impress-nogui python3-numpy
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -y
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
echo "setup: all packages present"
