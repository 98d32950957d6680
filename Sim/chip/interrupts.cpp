/*
 * Keeps track of requested exceptions and picks the one to run. set_line and pend record requests;
 * next chooses among them without changing any state, so its caller must report the choice through
 * enter and the handler's return through leave. Request lines and pending bits are held apart,
 * because a request can outlast its line and a line still high can renew its request.
 */
#include "interrupts.h"

namespace sim {

// Lines are forgotten too, so a module still holding its line high pends again at its next
// set_line.
void Interrupts::reset() { *this = Interrupts{}; }

void Interrupts::set_line(int irq, bool level) {
  const uint32_t bit = 1u << irq;
  if (level) {
    // A rising line pends its interrupt; one that stays high pends it again when its handler
    // returns (leave) or when software clears the pending bit (unpend).
    if ((lines_ & bit) == 0) pending_ |= bit;
    lines_ |= bit;
  } else {
    // The pending bit stays, so a request whose line drops before it is taken is not lost.
    lines_ &= ~bit;
  }
}

void Interrupts::pend(int exception) {
  if (exception == kNmi) {
    nmi_pending_ = true;
  } else if (exception == kSysTick) {
    systick_pending_ = true;
  } else if (exception >= kFirstIrq) {
    pending_ |= 1u << (exception - kFirstIrq);
  }
}

void Interrupts::unpend(int exception) {
  if (exception == kSysTick) {
    systick_pending_ = false;
  } else if (exception >= kFirstIrq) {
    const uint32_t bit = 1u << (exception - kFirstIrq);
    // A request line that is still high keeps its interrupt pending.
    pending_ = (pending_ & ~bit) | (lines_ & bit);
  }
}

bool Interrupts::pending(int exception) const {
  if (exception == kNmi) return nmi_pending_;
  if (exception == kSysTick) return systick_pending_;
  if (exception >= kFirstIrq) return (pending_ >> (exception - kFirstIrq)) & 1u;
  return false;
}

int Interrupts::priority(int exception) const {
  if (exception >= kFirstIrq) {
    const int irq = exception - kFirstIrq;
    // Four interrupts share a word: IRQ 9 has bits 15:8 of ipr_[2], giving 0, 64, 128 or 192.
    return static_cast<int>((ipr_[irq / 4] >> (8 * (irq % 4))) & 0xC0u);
  }
  switch (exception) {
    case 2:
      return -2;  // NMI
    case 3:
      return -1;  // hard fault
    case 11:
      return static_cast<int>((shpr2_ >> 24) & 0xC0u);
    case 14:
      return static_cast<int>((shpr3_ >> 16) & 0xC0u);
    case 15:
      return static_cast<int>((shpr3_ >> 24) & 0xC0u);
    default:
      return kThreadPriority;
  }
}

int Interrupts::next(bool primask, int running_priority) const {
  if (nmi_pending_ && running_priority > priority(kNmi)) return kNmi;
  if (primask || ((pending_ & enabled_) == 0 && !systick_pending_)) return -1;
  int best = -1;
  // Starting from the running priority keeps an equal one from preempting; thread level, 256,
  // yields even to 192.
  int best_priority = running_priority;
  if (systick_pending_ && priority(kSysTick) < best_priority) {
    best = kSysTick;
    best_priority = priority(kSysTick);
  }
  const uint32_t ready = pending_ & enabled_;
  for (int irq = 0; irq < 32; ++irq) {
    if (((ready >> irq) & 1u) == 0) continue;
    const int p = priority(kFirstIrq + irq);
    if (p < best_priority) {  // equal priority: the lower number, found first, stays
      best = kFirstIrq + irq;
      best_priority = p;
    }
  }
  return best;
}

void Interrupts::enter(int exception) {
  if (exception == kNmi) {
    nmi_pending_ = false;
  } else if (exception == kSysTick) {
    systick_pending_ = false;
  } else if (exception >= kFirstIrq) {
    pending_ &= ~(1u << (exception - kFirstIrq));
  }
}

void Interrupts::leave(int exception) {
  if (exception >= kFirstIrq) {
    const uint32_t bit = 1u << (exception - kFirstIrq);
    // set_line pends only on a rise, so without this a line held high throughout its handler would
    // be served once.
    pending_ |= lines_ & bit;
  }
}

}  // namespace sim
