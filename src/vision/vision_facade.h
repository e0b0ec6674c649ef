/*
 * Declares the same set of vision tasks twice: as free functions that take languages as a pointer
 * and a count, and as static methods that take them as a vector. A task accepts either a file path
 * or a buffer with its size; the free functions mark the buffer form with a trailing 0, the class
 * overloads the name. Results come back through out parameters next to an int status. A caller
 * runs a task, reads the result, then hands it to the release function of that same task, with the
 * count where one is asked for.
 */
#pragma once
// The document-vision functions a host reaches without converting a document: the facade of the
// exported QELPDF_ vision functions (it also saves colour-enhanced and dewarped images to files)
// and the internal QELSDK_ forwards to the process-wide VistrelModel.

#include <vector>

#include "quarnel_conversion_sdk.h"
#include "vision/vistrel_model.h"

namespace quarnel::vistrel {

using model::OCRLanguage;

// Detections and recognised texts are two separate arrays under one result_count, and
// QELSDK_OcrRelease takes both together.
int QELSDK_Ocr(const char* path, const _COCRLanguage* languages, int count, vt_ocr_det** det, vt_ocr_rec** rec,
               int* result_count);
int QELSDK_Ocr0(void* data, int size, const _COCRLanguage* languages, int count, vt_ocr_det** det, vt_ocr_rec** rec,
                int* result_count);
int QELSDK_LayoutAnalysis(const char* path, vt_detection** out, int* count);
int QELSDK_LayoutAnalysis0(void* data, int size, vt_detection** out, int* count);
int QELSDK_TableRec(const char* path, vt_table** out, int* count);
int QELSDK_TableRec0(void* data, int size, vt_table** out, int* count);
int QELSDK_MagicColor(const char* path, vt_image* out);
int QELSDK_MagicColor0(void* data, int size, vt_image* out);
int QELSDK_Dewarp(const char* path, vt_dewarp* out);
int QELSDK_Dewarp0(void* data, int size, vt_dewarp* out);
int QELSDK_StampDetection(const char* path, vt_detection** out, int* count);
int QELSDK_StampDetection0(void* data, int size, vt_detection** out, int* count);
void QELSDK_OcrRelease(vt_ocr_det* det, vt_ocr_rec* rec);
void QELSDK_LayoutAnalysisRelease(vt_detection* detections);
// Stamps come back as detections: their release is the layout release under its own name.
void QELSDK_StampDetectionRelease(vt_detection* detections);
// Takes the address of the table pointer plus the count that recognition returned, so the caller
// must keep both until then.
void QELSDK_TableRecRelease(vt_table** tables, int count);
void QELSDK_MagicColorRelease(vt_image* image);
void QELSDK_DewarpRelease(vt_dewarp* dewarp);

class QELPDFVistrel {
public:
    static int Ocr(const char* path, const std::vector<OCRLanguage>& languages, vt_ocr_det** det, vt_ocr_rec** rec,
                   int* count);
    static int Ocr(void* data, int size, const std::vector<OCRLanguage>& languages, vt_ocr_det** det, vt_ocr_rec** rec,
                   int* count);
    static int LayoutAnalysis(const char* path, vt_detection** out, int* count);
    static int LayoutAnalysis(void* data, int size, vt_detection** out, int* count);
    static int TableRec(const char* path, vt_table** out, int* count);
    static int TableRec(void* data, int size, vt_table** out, int* count);
    static int StampDetection(const char* path, vt_detection** out, int* count);
    static int StampDetection(void* data, int size, vt_detection** out, int* count);
    static int MagicColor(const char* path, vt_image* out);
    static int MagicColor(void* data, int size, vt_image* out);
    // With an output path the caller receives no vt_image, so there is nothing to pass to
    // MagicColorRelease.
    static int MagicColor(const char* path, const char* output_path);
    static int MagicColor(void* data, int size, const char* output_path);
    // Unlike MagicColor, a single call takes both the result struct and the output path, so out
    // still has to go to DewarpRelease.
    static int Dewarp(const char* path, vt_dewarp* out, const char* output_path);
    static int Dewarp(void* data, int size, vt_dewarp* out, const char* output_path);
    static void OcrRelease(vt_ocr_det* det, vt_ocr_rec* rec);
    static void LayoutAnalysisRelease(vt_detection* detections);
    static void StampDetectionRelease(vt_detection* detections);
    static void TableRecRelease(vt_table** tables, int count);
    static void MagicColorRelease(vt_image* image);
    static void DewarpRelease(vt_dewarp* dewarp);
};

}  // namespace quarnel::vistrel
