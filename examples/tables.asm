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

        .ORG 380H
digits: .DW     3FH, 06H, 5BH, 4FH  ; 0 1 2 3
        .DW     66H, 6DH, 7DH, 07H  ; 4 5 6 7
        .DW     7FH, 6FH, 77H, 7CH  ; 8 9 A b
        .DW     39H, 5EH, 79H, 71H  ; C d E F
