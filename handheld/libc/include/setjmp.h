/* Non-local jumps for the handheld: the callee-saved registers of the EABI
   (s0-s7, fp, sp, gp, ra); soft float keeps no floating-point state. */
#ifndef VISTREL_HANDHELD_SETJMP_H
#define VISTREL_HANDHELD_SETJMP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned int jmp_buf[12];

int setjmp(jmp_buf environment) __attribute__((returns_twice));
void longjmp(jmp_buf environment, int value) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
