; demo.asm - the korvo demo program for the Q90A20.
;
; A main loop counts its rounds in an 8-bit RAM counter and opens a short
; window for the timer interrupt in each round. The timer interrupt counts
; ticks; after each tick the main loop looks up a seven-segment digit in a ROM
; table (TABP), puts it out on two ports and adds it to a running sum.
;
; Files:  vars.inc    RAM variables and constants (.EQU in all four forms)
;         demo.asm    vectors, start-up and the main loop (this file)
;         timer.asm   timer start and the timer interrupt routine
;         subs.asm    subroutines in page 2, called with BM
;         tables.asm  the digit table and its lookup
;
; Assemble:  q90asm --mcu Q90A20 -o demo.hex demo.asm timer.asm subs.asm tables.asm

        .INCLUDE "vars.inc"

; ---- vectors ------------------------------------------------------------------
        .ORG 0
reset:  B       start               ; 000: reset vector
        NOP                         ; 001
        BL      timer_isr           ; 002: interrupt vector (two words)

; ---- start-up -----------------------------------------------------------------
start:  DI                          ; no interrupts while setting up
        LZ      TICKS               ; RAM bank of the variables (Z part of TICKS)
        BM      clear_vars          ; RAM rows 0-3 of the bank to 0
        BML     timer_start         ; timer period and interrupt enable

; ---- main loop ----------------------------------------------------------------
; Interrupts are accepted only in the window between EI and DI, so the loop's
; own use of X, Y and A never meets the interrupt routine's.
main_loop:
        EI                          ; window for the timer interrupt
        NOP
        NOP
        DI

        BM      count_up            ; count the round; returns with a skip
        B       check_tick          ;   when the counter wrapped
        BM      note_wrap           ; wrapped: count it and set WRAPPED

check_tick:
        LXY     TICKED
        SZB     TICKED              ; skip when the interrupt has not run
        BML     on_tick             ; a tick happened: show the next digit
        B       main_loop

; ---- after a tick ---------------------------------------------------------------
; Clears TICKED, looks up the digit for the low nibble of the tick count,
; puts it out and adds it to the sum.
on_tick:
        LXY     TICKED
        RB      TICKED
        LXY     TICKS
        TAM                         ; A = ticks, low nibble
        BML     lookup_digit        ; B:A = digit pattern
        LXY     DIGIT_LO
        TMA                         ; low nibble to RAM ...
        OAP     PORT_LOW            ; ... and to its port
        TAB                         ; A = B: the high nibble
        LXY     DIGIT_HI
        TMA
        OAP     PORT_HIGH
        BML     add_digit           ; SUM += digit
        RT
