; subs.asm - subroutines of the demo in page 2 (0100-017F), where the one-word
; call BM reaches them.

        .ORG 100H

; Clears RAM rows 0-3 of the current bank.
clear_vars:
        LXY     0, 0
        BML     clear_row
        LXY     1, 0
        BML     clear_row
        LXY     2, 0
        BML     clear_row
        LXY     3, 0
        BML     clear_row
        RT

; Clears the row X from column Y to its end: XAMI skips the branch when Y wraps.
clear_row:
        LA      0
        XAMI                        ; M = 0, Y = Y + 1
        B       clear_row
        RT

; Counts the main loop's round in COUNT (8 bits). Returns with RT normally and
; with RTS (skipping the caller's next instruction) when the counter wrapped.
count_up:
        LXY     COUNT_LO
        TAM
        AI      1                   ; skips on carry
        B       store_low
        TMA                         ; low nibble wrapped to 0
        LXY     COUNT_HI
        TAM
        AI      1
        B       store_high
        TMA                         ; high nibble wrapped too
        RTS                         ; return and skip
store_low:
        TMA
        RT
store_high:
        TMA
        RT

; Counts the wraps of the loop counter and sets the WRAPPED flag.
note_wrap:
        LXY     WRAPS
        TAM
        AI      1
        NOP
        TMA
        LXY     WRAPPED
        SB      WRAPPED
        RT

; SUM (8 bits) += DIGIT; sets CARRY_OUT when the sum overflows.
add_digit:
        RC
        LXY     DIGIT_LO
        TAM                         ; A = digit, low nibble
        LXY     SUM_LO
        AMC                         ; A = A + M + CY
        TMA
        LXY     DIGIT_HI
        TAM
        LXY     SUM_HI
        AMC
        TMA
        SZC                         ; skip when there was no carry
        BM      set_carry_out
        RT

set_carry_out:
        LXY     CARRY_OUT
        SB      CARRY_OUT
        RT
