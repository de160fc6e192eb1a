<?php
// Tickets as raw ESC/POS bytes. The print agent sends them to the printer
// unchanged, so the layout for the paper width is made here.
declare(strict_types=1);

const ESC = "\x1b";
const GS = "\x1d";

/** Characters per line of the usual font on 58 and 80 mm paper. */
function columnas(int $ancho): int
{
    return $ancho === 58 ? 32 : 48;
}

function euros(int $centimos): string
{
    return number_format($centimos / 100, 2, ',', '.') . ' €';
}

/**
 * A left text and a right text on one line of the given width, counted in
 * characters (iconv, not mbstring: Debian's php-cli comes without the latter).
 */
function aLosLados(string $izquierda, string $derecha, int $cols): string
{
    $hueco = $cols - iconv_strlen($derecha, 'UTF-8') - 1;
    $izquierda = (string) iconv_substr($izquierda, 0, max(1, $hueco), 'UTF-8');
    $relleno = $cols - iconv_strlen($izquierda, 'UTF-8') - iconv_strlen($derecha, 'UTF-8');
    return $izquierda . str_repeat(' ', max(1, $relleno)) . $derecha;
}

/**
 * @param array $ticket ['id','fecha','empresa','lineas' => [['producto','cantidad','precio']], 'total']
 */
function ticketEscpos(array $ticket, int $ancho): string
{
    $cols = columnas($ancho);
    $texto = [];
    $texto[] = ESC . 'a' . "\x01" . ESC . 'E' . "\x01" . $ticket['empresa'] . ESC . 'E' . "\x00";
    $texto[] = 'DEMOSTRACIÓN: sin valor fiscal';
    $fecha = date('d/m/Y H:i', strtotime($ticket['fecha']));
    $texto[] = ESC . 'a' . "\x00" . aLosLados('Ticket nº ' . $ticket['id'], $fecha, $cols);
    $texto[] = str_repeat('-', $cols);
    foreach ($ticket['lineas'] as $l) {
        $texto[] = aLosLados($l['cantidad'] . ' x ' . $l['producto'], euros($l['cantidad'] * $l['precio']), $cols);
    }
    $texto[] = str_repeat('-', $cols);
    $texto[] = ESC . 'E' . "\x01" . aLosLados('TOTAL', euros($ticket['total']), $cols) . ESC . 'E' . "\x00";
    $cuerpo = iconv('UTF-8', 'CP858//TRANSLIT', implode("\n", $texto) . "\n");
    // ESC @ resets the printer, ESC t 19 selects code page 858 (Spanish
    // letters and the euro sign); GS V 65 3 feeds past the cutter and cuts.
    return ESC . '@' . ESC . 't' . "\x13" . $cuerpo . GS . 'V' . "\x41\x03";
}
