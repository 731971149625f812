/* The image layout of zvzph.dll (GNU ld, PE32+ DLL): the linker's usual
 * layout with fewer sections. A loader maps each section and sets its
 * protection apart at every load (Wine does it section by section), so the
 * module keeps only the sections that differ in protection or that the
 * linker finds by name to fill the image's directories:
 *
 *   .text    code, the constructor and destructor lists, the C++ exception
 *            tables (.gcc_except_table)
 *   .data    all read-write data: initialised data, the C runtime's
 *            initialiser and TLS-callback tables (.CRT$*), the TLS template
 *            (.tls$*; the module has no thread-local data of its own, its
 *            C++ runtime uses emulated TLS), and zero-initialised data last
 *   .rdata   read-only data, the pseudo-relocation list and the unwind data
 *            (.xdata)
 *   .pdata   the exception directory (found by name)
 *   .idata   the import directory (found by name)
 *   .rsrc    the version resource (found by name)
 *   .reloc   base relocations (found by name)
 *
 * The export directory, which this module leaves empty, is dropped. The
 * debug sections keep their own names and addresses (their offsets are
 * section-relative) and are not loaded; the build moves them into
 * zvzph.dll.debug.
 */
OUTPUT_FORMAT(pei-x86-64)

SECTIONS
{
  . = SIZEOF_HEADERS;
  . = ALIGN(__section_alignment__);

  .text __image_base__ + __section_alignment__ :
  {
    KEEP (*(SORT_NONE(.init)))
    *(.text)
    *(SORT(.text$*))
    *(.text.*)
    *(.gnu.linkonce.t.*)
    . = ALIGN(8);
    /* The C runtime's start-up runs these from the end (__main); the -1
     * and 0 words frame them. */
    __CTOR_LIST__ = .;
    LONG (-1); LONG (-1);
    KEEP (*(.ctors))
    KEEP (*(.ctor))
    KEEP (*(SORT_BY_NAME(.ctors.*)))
    LONG (0); LONG (0);
    __DTOR_LIST__ = .;
    LONG (-1); LONG (-1);
    KEEP (*(.dtors))
    KEEP (*(.dtor))
    KEEP (*(SORT_BY_NAME(.dtors.*)))
    LONG (0); LONG (0);
    KEEP (*(SORT_NONE(.fini)))
    KEEP (*(.gcc_except_table))
  }

  .data BLOCK(__section_alignment__) :
  {
    *(.data)
    *(.data2)
    *(SORT(.data$*))
    KEEP (*(.jcr))
    /* Initialisers (.CRT$XI*, .CRT$XC*), dynamic TLS initialisers
     * (.CRT$XD*), TLS callbacks (.CRT$XL*), pre-termination and termination
     * (.CRT$XP*, .CRT$XT*): each table is framed by the C runtime's own
     * A and Z entries, so sorting by name is all it needs. */
    KEEP (*(SORT(.CRT$*)))
    /* The TLS template, framed by the C runtime's _tls_start and _tls_end. */
    KEEP (*(.tls$AAA))
    KEEP (*(.tls))
    KEEP (*(.tls$))
    KEEP (*(SORT(.tls$*)))
    KEEP (*(.tls$ZZZ))
    *(.bss)
    *(COMMON)
  }

  .rdata BLOCK(__section_alignment__) :
  {
    *(.rdata)
    *(SORT(.rdata$*))
    KEEP (*(.eh_frame*))
    KEEP (*(.xdata*))
    . = ALIGN(4);
    __RUNTIME_PSEUDO_RELOC_LIST__ = .;
    KEEP (*(.rdata_runtime_pseudo_reloc))
    __RUNTIME_PSEUDO_RELOC_LIST_END__ = .;
  }

  .pdata BLOCK(__section_alignment__) :
  {
    KEEP (*(.pdata*))
  }

  /DISCARD/ :
  {
    *(.edata)
    *(.debug$S)
    *(.debug$T)
    *(.debug$F)
    *(.drectve)
    *(.note.GNU-stack)
    *(.gnu.lto_*)
  }

  /* The import descriptors, their terminator, then the lookup tables, the
   * address table (its bounds name the image's address-table directory) and
   * the names, each sorted by import library member as the linker expects. */
  .idata BLOCK(__section_alignment__) :
  {
    KEEP (SORT(*)(.idata$2))
    KEEP (SORT(*)(.idata$3))
    LONG (0); LONG (0); LONG (0); LONG (0); LONG (0);
    . = ALIGN(8);
    KEEP (SORT(*)(.idata$4))
    __IAT_start__ = .;
    SORT(*)(.idata$5)
    __IAT_end__ = .;
    KEEP (SORT(*)(.idata$6))
    KEEP (SORT(*)(.idata$7))
  }

  .rsrc BLOCK(__section_alignment__) : SUBALIGN(4)
  {
    KEEP (*(.rsrc))
    KEEP (*(.rsrc$*))
  }

  .reloc BLOCK(__section_alignment__) :
  {
    *(.reloc)
  }

  /* DWARF, not loaded. */
  .debug_aranges     BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_aranges) }
  .debug_pubnames    BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_pubnames) }
  .debug_info        BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_info .gnu.linkonce.wi.*) }
  .debug_abbrev      BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_abbrev) }
  .debug_line        BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_line) }
  .debug_frame       BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_frame*) }
  .debug_str         BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_str) }
  .debug_loc         BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_loc) }
  .debug_macinfo     BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_macinfo) }
  .debug_pubtypes    BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_pubtypes) }
  .debug_ranges      BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_ranges) }
  .debug_types       BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_types .gnu.linkonce.wt.*) }
  .debug_addr        BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_addr) }
  .debug_line_str    BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_line_str) }
  .debug_loclists    BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_loclists) }
  .debug_macro       BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_macro) }
  .debug_names       BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_names) }
  .debug_rnglists    BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_rnglists) }
  .debug_str_offsets BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_str_offsets) }
  .debug_sup         BLOCK(__section_alignment__) (NOLOAD) : { *(.debug_sup) }
}
