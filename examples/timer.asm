; timer.asm - the timer of the demo: start-up and the interrupt routine.
;
; The timer counts TC down once per 4^PS cycles; when it passes 0 it reloads
; from TM and requests the interrupt (IC bit 2). With the master enable and the
; timer enable set, the CPU then calls the vector 002, which branches here.

        .ORG 200H

; Starts the timer: prescaler, period, interrupt enables. Called with BML.
timer_start:
        LA      PRESCALE
        TPSA                        ; PS = 4^PRESCALE cycles per tick
        LA      PERIOD_HI
        TBA                         ; B = high nibble of the period
        LA      PERIOD_LO           ; B:A = PERIOD
        TTAB                        ; TM = TC = PERIOD, prescaler restarts
        LA      TIMER_ON
        TICA                        ; IC = run, timer interrupt, master enable
        RT

; The interrupt routine: counts the tick in TICKS (8 bits) and sets TICKED.
; B:A are kept in E; CY is kept by the CPU; X and Y are free because the main
; loop enables interrupts only where it does not need them.
timer_isr:
        TEAB                        ; save B:A
        LXY     TICKS
        TAM
        AI      1                   ; low nibble + 1, skips on carry
        B       isr_store
        TMA                         ; carry: low nibble is 0 ...
        LXY     TICKS_HI
        TAM
        AI      1                   ; ... and the high nibble counts
        NOP
isr_store:
        TMA
        LXY     TICKED
        SB      TICKED              ; tell the main loop
        TABE                        ; restore B:A
        RTI                         ; return, interrupts enabled again
