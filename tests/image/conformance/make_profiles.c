/* Writes the ICC profiles the conformance fixtures embed, made with Little CMS alone:
 *   srgb.icc   Little CMS's own sRGB (what the decoders convert to)
 *   wide.icc   Adobe RGB (1998) primaries, gamma 2.2
 *   grey.icc   grey with a linear (gamma 1.0) tone curve
 *   cmyk.icc   a small CMYK profile: the plain ink model to sRGB, sampled into a 5-point table
 * Build and run: cc make_profiles.c -llcms2 -o make_profiles && ./make_profiles */
#include <lcms2.h>
#include <stdio.h>

static cmsHTRANSFORM toLab;

static int sampleCmyk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  double rgb[3];
  double k = 1.0 - in[3] / 65535.0;
  for (int i = 0; i < 3; ++i) rgb[i] = (1.0 - in[i] / 65535.0) * k;
  cmsCIELab lab;
  cmsDoTransform(toLab, rgb, &lab, 1);
  cmsFloat2LabEncoded(out, &lab);
  (void)cargo;
  return 1;
}

int main(void) {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsSaveProfileToFile(srgb, "srgb.icc");

  cmsCIExyY white;
  cmsWhitePointFromTemp(&white, 6504);
  cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma22 = cmsBuildGamma(NULL, 2.2);
  cmsToneCurve* curves[3] = {gamma22, gamma22, gamma22};
  cmsHPROFILE wide = cmsCreateRGBProfile(&white, &adobe, curves);
  cmsSaveProfileToFile(wide, "wide.icc");

  cmsToneCurve* linear = cmsBuildGamma(NULL, 1.0);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsSaveProfileToFile(grey, "grey.icc");

  cmsHPROFILE lab = cmsCreateLab4Profile(NULL);
  toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_PERCEPTUAL, 0);
  cmsHPROFILE cmyk = cmsCreateProfilePlaceholder(NULL);
  cmsSetProfileVersion(cmyk, 2.1);
  cmsSetDeviceClass(cmyk, cmsSigInputClass);
  cmsSetColorSpace(cmyk, cmsSigCmykData);
  cmsSetPCS(cmyk, cmsSigLabData);
  cmsPipeline* a2b = cmsPipelineAlloc(NULL, 4, 3);
  cmsStage* table = cmsStageAllocCLut16bit(NULL, 5, 4, 3, NULL);
  cmsStageSampleCLut16bit(table, sampleCmyk, NULL, 0);
  cmsPipelineInsertStage(a2b, cmsAT_BEGIN, cmsStageAllocToneCurves(NULL, 4, NULL));
  cmsPipelineInsertStage(a2b, cmsAT_END, table);
  cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(NULL, 3, NULL));
  cmsWriteTag(cmyk, cmsSigAToB0Tag, a2b);
  cmsMLU* text = cmsMLUalloc(NULL, 1);
  cmsMLUsetASCII(text, "en", "US", "Kestrum test CMYK");
  cmsWriteTag(cmyk, cmsSigProfileDescriptionTag, text);
  cmsWriteTag(cmyk, cmsSigMediaWhitePointTag, cmsD50_XYZ());
  if (!cmsSaveProfileToFile(cmyk, "cmyk.icc")) {
    fprintf(stderr, "cmyk.icc not written\n");
    return 1;
  }
  return 0;
}
