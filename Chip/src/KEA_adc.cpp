#include "KEA_adc.h"

namespace {

constexpr uint32 kSc1Coco = 1u << 7;  // conversion complete
constexpr uint32 kSc1Aien = 1u << 6;
constexpr uint32 kSc1AdchMask = 0x1F;
constexpr uint32 kSc1Off = kSc1Aien | kSc1AdchMask;  // ADCH 31: converter off
constexpr unsigned kSc3ModeShift = 2;

// Width first, then the channel: the write to SC1 starts the conversion (single, ADCO = 0).
void adc_start(ADCn_Ch_e adcn_ch, ADC_nbit bit) {
  // ADICLK 0 (bus clock), ADIV 0, short sample, normal power.
  ADC->SC3.write((static_cast<uint32>(bit) & 3u) << kSc3ModeShift);
  ADC->SC1.write((static_cast<uint32>(adcn_ch) & kSc1AdchMask) | kSc1Aien);
}

}  // namespace

void adc_init(ADCn_Ch_e adcn_ch) {
  ASSERT(adcn_ch >= 0 && adcn_ch < ADCn_Ch_MAX);
  SIM->SCGC.set_bits(SIM_SCGC_ADC);
  ADC->APCTL1.set_bits(1u << adcn_ch);
  ADC->SC2.write(0);  // software trigger, compare off, VREFH/VREFL reference
}

uint16 adc_once(ADCn_Ch_e adcn_ch, ADC_nbit bit) {
  adc_start(adcn_ch, bit);
  while ((ADC->SC1.poll_read() & kSc1Coco) == 0) {
  }
  const uint16 result = static_cast<uint16>(ADC->R.read());
  // Writing SC1 back (channel and AIEN unchanged) starts a further conversion whose result
  // nobody reads; the next adc_start overrides it.
  ADC->SC1.clear_bits(kSc1Coco);
  return result;
}

void adc_stop(ADCn_e adcn) {
  (void)adcn;
  ADC->SC1.write(kSc1Off);
}

uint16 ad_ave(ADCn_Ch_e adcn_ch, ADC_nbit bit, uint8 N) {
  if (N == 0) return 0;  // no samples, no mean
  uint32 sum = 0;        // 255 twelve-bit samples stay below 2^20
  for (uint8 i = 0; i < N; ++i) sum += adc_once(adcn_ch, bit);
  return static_cast<uint16>(sum / N);
}
