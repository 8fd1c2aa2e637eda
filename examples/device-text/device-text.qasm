; Static text in a device font: the fonts carry no glyph outlines, only their characters'
; codes and the family their information names, so the player draws the text with that
; installed font, each glyph at the position the movie gives. A plain and a bold run on a
; framed panel; the frame script traces what the panel shows.
movie version=8 rect=0,11000,0,4000 rate=12
background #FAF7F0
shape 1 form=1 bounds=0,10000,0,3000
  fill solid #E4ECF7
  linestyle 40 #5A6E8C
  style move=0,0 fill0=1 line=1
  edge 10000 0
  edge 0 3000
  edge -10000 0
  edge 0 -3000
end
font 2 chars=" HWdelor" device
fontinfo 2 "DejaVu Sans" chars=" HWdelor"
font 3 chars=" HWdelor" device
fontinfo 3 "DejaVu Sans" flags=2 chars=" HWdelor"
text 4 bounds=0,10000,0,3000
  run font=2 height=560 color=#1C2430 x=400 y=1000 glyphs=1:400,4:340,5:160,5:160,6:340,0:180,2:520,6:340,7:220,5:160,3:340
  run font=3 height=800 color=#B03020 x=400 y=2300 glyphs=1:600,4:480,5:240,5:240,6:480
end
place2 1 id=1 translate=500,500
place2 2 id=4 translate=500,500
script
  push "device text: Hello World"
  TraceValue
end
frame
