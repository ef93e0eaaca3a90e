; tables.asm - the seven-segment patterns of the hex digits and their lookup.
;
; TABP reads B:A from ROM[page * 128 + (D & 7) * 16 + A]: with D = 0 the digit
; table is the first 16 words of its page.

        .ORG 300H

; Returns in B:A the pattern of the digit in A (0-F). Called with BML.
lookup_digit:
        TBA                         ; keep the digit in B
        LA      TABLE_BLOCK
        TDA                         ; D = the table's block
        TAB                         ; A = the digit again
        TABP    digits              ; B:A = ROM[digits + A]
        RT

; Bit 8 of each pattern word is set (TABP copies it to CY, which no caller
; uses). It keeps the words clear of the clock-instruction codes 04CH-04FH: a
; table word equal to a clock code other than the selected one would make the
; loader warn that the program changes the system clock.
        .ORG 380H
digits: .DW     13FH, 106H, 15BH, 14FH  ; 0 1 2 3
        .DW     166H, 16DH, 17DH, 107H  ; 4 5 6 7
        .DW     17FH, 16FH, 177H, 17CH  ; 8 9 A b
        .DW     139H, 15EH, 179H, 171H  ; C d E F
