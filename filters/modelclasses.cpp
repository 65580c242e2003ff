// The classes a printer model file holds besides settings: the output chain's
// composites, the PJL writer, the generators and the page filters. Listed in
// one place, above every folder that defines them, so that the model's
// allow-list is read at a glance; peripherals a job adds itself (the add-on
// proxies) are not in a model and stay out.
#include "filters/backcoverfilter.h"
#include "filters/bookletfilter.h"
#include "filters/copypagefilter.h"
#include "filters/emulatemarginsfilter.h"
#include "filters/extensionhookfilter.h"
#include "filters/fittosizefilter.h"
#include "filters/letterheadfilter.h"
#include "filters/manualduplexfilter.h"
#include "filters/nupfilter.h"
#include "filters/reducingfilter.h"
#include "filters/reversefilter.h"
#include "filters/scalepagefilter.h"
#include "filters/symetricalduplexfilter.h"
#include "filters/vermarofilter.h"
#include "filters/watermarkfilter.h"
#include "pdl/pcl5e/pcl5e.h"
#include "pdl/pclxl/kestrin.h"
#include "pdl/pclxl/pjl.h"
#include "pdl/postscript/postscript.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/printer.h"
#include "settings/settingsclasses.h"

PRN_REGISTER_MODEL_CLASS(GPeripheralComposite);
PRN_REGISTER_MODEL_CLASS(GPrinter);
PRN_REGISTER_MODEL_CLASS(GPJL);
PRN_REGISTER_MODEL_CLASS(GKestrin);
PRN_REGISTER_MODEL_CLASS(GPostScript);
PRN_REGISTER_MODEL_CLASS(GPcl5e);
PRN_REGISTER_MODEL_CLASS(GBackCoverFilter);
PRN_REGISTER_MODEL_CLASS(GBookletFilter);
PRN_REGISTER_MODEL_CLASS(GCopyPageFilter);
PRN_REGISTER_MODEL_CLASS(GEmulateMarginsFilter);
PRN_REGISTER_MODEL_CLASS(GAAFilter1);
PRN_REGISTER_MODEL_CLASS(GAAFilter2);
PRN_REGISTER_MODEL_CLASS(GFitToSizeFilter);
PRN_REGISTER_MODEL_CLASS(GLetterheadFilter);
PRN_REGISTER_MODEL_CLASS(GManualDuplexFilter);
PRN_REGISTER_MODEL_CLASS(GNupFilter);
PRN_REGISTER_MODEL_CLASS(GReducingFilter);
PRN_REGISTER_MODEL_CLASS(GReverseFilter);
PRN_REGISTER_MODEL_CLASS(GScalePageFilter);
PRN_REGISTER_MODEL_CLASS(GSymetricalDuplexFilter);
PRN_REGISTER_MODEL_CLASS(GVermaroFilter);
PRN_REGISTER_MODEL_CLASS(GWatermarkFilter);
